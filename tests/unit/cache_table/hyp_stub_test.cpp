// The HYP stub's setup outside HYP mode (qemu-arm runs us in user mode): it must return
// at once, touching no system register and only its two scratch registers r4 and r7,
// since the boot head still holds the boot loader's r1 and r2 when it calls it.
#include "cp15_recorder.h"

#include <gtest/gtest.h>

#include <cstdint>

extern "C" void call_hyp_mode_setup(uint32_t after[13]);

namespace {

TEST(HypModeSetup, OutsideHypModeChangesNothingButItsScratchRegisters) {
    Cp15Recorder cp15;
    uint32_t after[13] = {};
    call_hyp_mode_setup(after);
    for (unsigned r = 0; r < 13; ++r) {
        if (r == 4 || r == 7) {
            continue;
        }
        EXPECT_EQ(after[r], 0x01010101u * (r + 1)) << "r" << r;
    }
    EXPECT_TRUE(cp15.log().empty()) << "a system register was accessed";
}

} // namespace
