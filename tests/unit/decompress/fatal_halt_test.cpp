#include "boot_output.h"
#include "fatal_halt.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <string>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int child_output = -1;

void put_to_pipe(unsigned char c) {
    (void)!write(child_output, &c, 1);
}

struct child_end {
    int signal = 0; // 0: the child ended by returning
    std::string text;
};

// Runs a routine that must never return in a child process whose boot_put_char writes to a
// pipe; only a timer signal ends its endless loop. The child is made by the bare system
// call: the C library's fork crashes its children under qemu-arm.
child_end run_in_child(void (*routine)()) {
    int fds[2];
    if (pipe(fds) != 0) {
        return {};
    }
    const long pid = syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0);
    if (pid == 0) {
        close(fds[0]);
        child_output = fds[1];
        boot_put_char_sink = put_to_pipe;
        const itimerval expiry{{0, 0}, {0, 200000}};
        setitimer(ITIMER_REAL, &expiry, nullptr);
        routine();
        syscall(SYS_exit_group, 0);
    }
    close(fds[1]);
    child_end end;
    char buffer[256];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
        end.text.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(static_cast<pid_t>(pid), &status, 0);
    end.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    return end;
}

struct halt_case {
    const char* name;
    void (*halt)();
    const char* text;
};

const halt_case halt_cases[] = {
    {"halt_with_message", [] { halt_with_message("no kernel here"); },
     "\n\nno kernel here\n\n -- System halted"},
    {"trap_division_by_zero", [] { trap_division_by_zero(); },
     "\n\nAttempting division by 0!\n\n -- System halted"},
    {"trap_stack_guard", [] { trap_stack_guard(); },
     "\n\nstack-protector: Kernel stack is corrupted\n\n\n -- System halted"},
    {"trap_buffer_overflow", [] { trap_buffer_overflow("strnlen"); },
     "\n\ndetected buffer overflow\n\n -- System halted"},
};

TEST(FatalHalt, WritesItsMessageAndNeverReturns) {
    for (const halt_case& c : halt_cases) {
        SCOPED_TRACE(c.name);
        const child_end end = run_in_child(c.halt);
        EXPECT_EQ(end.signal, SIGALRM);
        EXPECT_EQ(end.text, c.text);
    }
}

#if defined(PELKO_UNIT)
// The run-time hooks are built into this ARM program in place of the C library's, so the
// compiler's own division routines and stack-protector failure end in the traps.
extern "C" void __stack_chk_fail(void);

// Volatile operands, so the compiler calls its division routines instead of folding 1 / x.
volatile int32_t dividend32 = 7;
volatile int32_t zero32 = 0;
volatile int64_t dividend64 = 7;
volatile int64_t zero64 = 0;

const halt_case hook_cases[] = {
    {"32-bit division", [] { zero32 = dividend32 / zero32; },
     "\n\nAttempting division by 0!\n\n -- System halted"},
    {"64-bit division", [] { zero64 = dividend64 / zero64; },
     "\n\nAttempting division by 0!\n\n -- System halted"},
    {"stack-protector failure", [] { __stack_chk_fail(); },
     "\n\nstack-protector: Kernel stack is corrupted\n\n\n -- System halted"},
};

TEST(FatalHalt, RunTimeHooksEndInTheTraps) {
    for (const halt_case& c : hook_cases) {
        SCOPED_TRACE(c.name);
        const child_end end = run_in_child(c.halt);
        EXPECT_EQ(end.signal, SIGALRM);
        EXPECT_EQ(end.text, c.text);
    }
}
#endif

TEST(BootOutput, PutStringHandsEachByteBeforeTheNulToPutChar) {
    static std::string seen;
    seen.clear();
    boot_put_char_sink = [](unsigned char c) { seen.push_back(static_cast<char>(c)); };
    boot_put_string("\xff\x01 x");
    boot_put_string("");
    boot_put_char_sink = nullptr;
    EXPECT_EQ(seen, "\xff\x01 x");
}

} // namespace
