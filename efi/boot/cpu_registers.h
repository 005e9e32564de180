// The processor registers the firmware path reads: the program status and the control and
// identification registers of the system control coprocessor, and the clean of the data
// cache by address. Each is one small assembly routine, so that the code from the PE entry
// to the processor check can run on any processor the firmware may run on (the ARMv5TE
// baseline), and the unit tests can answer them: CP15 through a recorder of its accesses,
// the program status through a replacement of read_cpsr.
#pragma once

#include "efi_base.h"

extern "C" {

// The whole CPSR (mode, masks and flags).
UINT32 read_cpsr();
// SCTLR, the control register of the PL1 modes, and HSCTLR, that of HYP mode.
UINT32 read_sctlr();
UINT32 read_hsctlr();
// ID_MMFR0, the memory model feature register.
UINT32 read_id_mmfr0();

// Cleans the data cache to the point of coherency over every line that the bytes first to
// last (both included) touch, at the smallest line size CTR gives, then waits for the
// cleans to complete. Nothing when first > last. ARMv7 only: the processor check has passed
// before it runs.
void clean_data_cache_to_poc(UINTN first, UINTN last);
}
