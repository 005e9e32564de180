#include "fatal_halt.h"

#include "boot_output.h"

extern "C" [[noreturn]] void halt_with_message(const char* message) {
    boot_put_string("\n\n");
    boot_put_string(message);
    boot_put_string("\n\n -- System halted");
    // The empty asm is a side effect, so the compiler keeps the loop: a branch to itself.
    for (;;) {
        __asm__ volatile("");
    }
}
