// The processor as the firmware path's checks see it in a unit test: the CPSR comes from
// fake_cpsr (read_cpsr is replaced), CP15 from a recorder of its accesses, which answers
// every trapped MRC from its register file and logs every MRC and MCR.
#pragma once

#include "cp15_recorder.h"

#include <cstdint>

extern uint32_t fake_cpsr;

namespace pelko::testing {

// The CP15 registers the checks and the clean read.
constexpr uint32_t sctlr_key = cp15_key(0, 1, 0, 0);
constexpr uint32_t hsctlr_key = cp15_key(4, 1, 0, 0);
constexpr uint32_t id_mmfr0_key = cp15_key(0, 0, 1, 4);
constexpr uint32_t ctr_key = cp15_key(0, 0, 0, 1);

// The values the firmwares here start the image with (cortex-a15 under EDK2).
constexpr uint32_t svc_cpsr = 0x200f0113;
constexpr uint32_t hyp_cpsr = 0x600001da;
constexpr uint32_t sctlr_mmu_on = 0x00c5187d;
constexpr uint32_t hsctlr_mmu_on = 0x00001005;
constexpr uint32_t id_mmfr0_lpae = 0x10201105;
constexpr uint32_t id_mmfr0_arm1176 = 0x01130003;
// ARMv7 format, DminLine 4: 64-byte lines.
constexpr uint32_t ctr_64_byte_lines = 0x8444c004;

// A recorder set up as a processor the firmware may run on: SVC, MMU on, LPAE.
class processor_double {
  public:
    processor_double() {
        fake_cpsr = svc_cpsr;
        cp15.set(sctlr_key, sctlr_mmu_on);
        cp15.set(hsctlr_key, hsctlr_mmu_on);
        cp15.set(id_mmfr0_key, id_mmfr0_lpae);
        cp15.set(ctr_key, ctr_64_byte_lines);
    }

    Cp15Recorder cp15;
};

} // namespace pelko::testing
