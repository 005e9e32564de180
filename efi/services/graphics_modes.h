// The graphics step's own pieces, shared by its files: reading a mode's information, the
// mode the request asks for, the mode list and the table's fill.
#pragma once

#include "efi_graphics_output.h"
#include "efi_status.h"
#include "framebuffer_table.h"

#include <stdint.h>

namespace pelko::efi {

// RGB, BGR and bit-mask modes can be described to the kernel; PixelBltOnly and every value
// above it cannot (the format is a signed firmware enum).
constexpr bool describable_format(INT32 pixel_format) {
    return pixel_format <= PixelBitMask;
}

// QueryMode(mode) with the information copied to *info and the firmware's buffer freed at
// once. *info is written on success only.
[[nodiscard]] status query_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop, uint32_t mode,
                                EFI_GRAPHICS_OUTPUT_MODE_INFORMATION* info);

// The mode video_request selects on gop, or its current mode when the request keeps it or
// cannot be met (the reason is reported). A mode list is printed here, then a key awaited.
uint32_t requested_mode(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop);

// Prints every mode of gop, marking the current and the unusable ones, and waits up to
// 10 seconds for a key.
void list_modes(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop);

// Writes the geometry and pixel layout of the mode in force into the cleared table.
void fill_framebuffer_table(framebuffer_table* table,
                            const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode);

} // namespace pelko::efi
