// Where the kernel is decompressed and entered on the firmware path, and the pages kept
// for it until the hand-over.
#pragma once

#include "efi_base.h"
#include "efi_loaded_image.h"
#include "efi_status.h"

namespace pelko::efi {

// Takes 34 MiB of EfiLoaderData at the first fit of the memory map, puts kernel_base on a
// 2 MiB boundary at most 0x3000 below the start (else the next one above it), keeps the
// 32 MiB from reserve_addr = kernel_base + 0x3000 and gives back the rest. image_addr is
// kernel_base + 0x8000, where the boot head decompresses the kernel with its page table in
// the 16 KiB below; image_size is 0. A kernel whose decompressed size and zero-initialised
// size (read from the running image) pass the kept range grows the allocation and the kept
// range (*reserve_size) by the excess rounded up to 2 MiB, so all of it lies in pages this
// step holds.
//
// On success all four outputs are written and the caller owns (*reserve_size,
// *reserve_addr); on failure none is written and nothing is held: the allocation's status,
// or EFI_OUT_OF_RESOURCES for a kernel too large for any 32-bit range, after the level-3
// message. image is not used.
[[nodiscard]] status place_kernel_image(UINTN* image_addr, UINTN* image_size, UINTN* reserve_addr,
                                        UINTN* reserve_size, EFI_LOADED_IMAGE_PROTOCOL* image);

} // namespace pelko::efi
