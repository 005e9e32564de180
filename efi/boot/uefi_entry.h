// The PE entry point: UEFI firmware starts the image here as an EFI application. It runs
// the firmware path's steps in their fixed order, releases what it acquired when the boot
// ends early, and after the exit from boot services hands over to the boot head.
#pragma once

#include "efi_base.h"
#include "efi_status.h"
#include "efi_system_table.h"

extern "C" {

// Returns only on failure, with the status for the firmware.
EFI_STATUS EFIAPI uefi_image_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* system_table);

// The boot head's entry from the firmware path (boot/handover.S): r0 = where the kernel is
// decompressed and entered, r1 = the boot tree, r2 = its total size. Never returns.
[[noreturn]] void uefi_handover_entry(UINTN image_addr, UINTN boot_tree, UINTN tree_size);
}

namespace pelko::efi {

// The highest address the initial RAM disk may reach: 512 MiB above the kernel region's
// 4 MiB boundary, or the end of the 32-bit space where that sum would pass it.
constexpr UINTN initrd_hard_limit(UINTN image_addr) {
    constexpr UINT64 reach = 0x20000000;
    constexpr UINTN boundary = 0x400000;
    const UINT64 limit = UINT64{image_addr & ~(boundary - 1)} + reach;
    return limit > 0xffffffff ? 0xffffffff : static_cast<UINTN>(limit);
}

} // namespace pelko::efi
