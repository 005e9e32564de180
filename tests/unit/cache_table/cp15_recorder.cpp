/*
 * Answers privileged CP15 accesses in user mode: an MRC or MCR that raises SIGILL is decoded,
 * served from a register map or the dirty-line count, logged and stepped over. The handler finds
 * its recorder through one file-wide pointer, so only one recorder may be alive at a time. Writes
 * replace the stored values, except for cache and TLB operations.
 */
#include "cp15_recorder.h"

#include <signal.h>
#include <ucontext.h>

#include <cstdlib>

namespace {

Cp15Recorder* active;
struct sigaction previous;

constexpr uint32_t flag_z = 1u << 30;

bool is_cp15_transfer(uint32_t insn) {
    return (insn & 0x0F000010) == 0x0E000010 && ((insn >> 8) & 0xF) == 15;
}

bool is_user_barrier(const Cp15Access& a) {
    // User mode may execute these encodings without a trap, so dropping the ones that do trap
    // keeps the log independent of the emulated processor.
    return a.opc1 == 0 && a.crn == 7 &&
           ((a.crm == 10 && (a.opc2 == 4 || a.opc2 == 5)) || (a.crm == 5 && a.opc2 == 4));
}

void on_sigill(int, siginfo_t*, void* context) {
    auto* uc = static_cast<ucontext_t*>(context);
    auto* regs = &uc->uc_mcontext.arm_r0; // r0-r12, sp, lr, pc in order
    const uint32_t insn = *reinterpret_cast<const uint32_t*>(uc->uc_mcontext.arm_pc);
    if (active == nullptr || !is_cp15_transfer(insn)) {
        std::abort();
    }
    active->access(insn, regs, &uc->uc_mcontext.arm_cpsr);
    uc->uc_mcontext.arm_pc += 4;
}

} // namespace

Cp15Recorder::Cp15Recorder() {
    active = this;
    struct sigaction sa = {};
    sa.sa_sigaction = on_sigill;
    sa.sa_flags = SA_SIGINFO;
    sigaction(SIGILL, &sa, &previous);
}

Cp15Recorder::~Cp15Recorder() {
    sigaction(SIGILL, &previous, nullptr);
    active = nullptr;
}

uint32_t Cp15Recorder::get(uint32_t key) const {
    const auto it = registers_.find(key);
    return it == registers_.end() ? 0 : it->second;
}

void Cp15Recorder::access(uint32_t insn, unsigned long* regs, unsigned long* cpsr) {
    Cp15Access a{};
    a.write = ((insn >> 20) & 1) == 0;
    a.opc1 = (insn >> 21) & 7;
    a.crn = (insn >> 16) & 0xF;
    a.crm = insn & 0xF;
    a.opc2 = (insn >> 5) & 7;
    const unsigned rt = (insn >> 12) & 0xF;
    const uint32_t key = cp15_key(a.opc1, a.crn, a.crm, a.opc2);
    if (a.write) {
        a.value = static_cast<uint32_t>(regs[rt]);
        if (a.crn != 7 && a.crn != 8) {
            registers_[key] = a.value; // cache and TLB operations hold no value
        }
    } else if (rt == 15) {
        // With two dirty lines, two reads clear Z and the third sets it, which ends a
        // test-and-clean loop.
        a.value = dirty_lines_ == 0 ? flag_z : 0;
        if (dirty_lines_ > 0) {
            --dirty_lines_;
        }
        *cpsr = (*cpsr & 0x0FFFFFFF) | a.value;
    } else {
        a.value = get(key);
        regs[rt] = a.value;
    }
    if (!is_user_barrier(a)) {
        log_.push_back(a);
    }
}
