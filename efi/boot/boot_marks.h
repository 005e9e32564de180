// The boot benchmark's marks on the firmware path: the generic timer's count when the
// image is entered, just before ExitBootServices and just before the hand-over to the head.
// Under QEMU's -icount the count is the number of instructions run, so the marks split the
// path into the UEFI side, the exit and the decompression. Only a build configured with
// PELKO_BOOT_BENCHMARK takes them (boot_marks_taken); it hands them to the kernel in the
// /chosen property "pelko,uefi-boot-marks", three 64-bit big-endian counts. In every other
// build the marks cost nothing and the property does not exist.
#pragma once

#include "efi_base.h"

namespace pelko::efi {

enum boot_mark : unsigned { mark_entry, mark_exit, mark_hand_over, boot_mark_count };

#if defined(PELKO_BOOT_MARKS)
inline constexpr bool boot_marks_taken = true;
void take_boot_mark(boot_mark mark);
#else
inline constexpr bool boot_marks_taken = false;
inline void take_boot_mark(boot_mark) {}
#endif

// The property with placeholders, in the /chosen node being built; libfdt's result.
int add_boot_marks(void* tree, int chosen);
// The marks taken so far written over the placeholders, in place; libfdt's result.
int write_boot_marks(void* tree);

} // namespace pelko::efi
