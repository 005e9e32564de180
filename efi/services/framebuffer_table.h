// The framebuffer table handed to the kernel: the geometry and pixel layout of the graphics
// mode in force at the exit, published as a configuration table before it is filled.
#pragma once

#include "efi_base.h"
#include "efi_graphics_output.h"
#include "efi_guid.h"
#include "efi_status.h"

#include <stddef.h>
#include <stdint.h>

// The configuration table the kernel looks the framebuffer table up by.
constexpr EFI_GUID framebuffer_table_guid = {
    0xe03fc20a, 0x85dc, 0x406e, {0xb9, 0x0e, 0x4a, 0xb5, 0x02, 0x37, 0x1d, 0x95}};

namespace pelko::efi {

// 64 bytes of EfiRuntimeServicesData pool, little-endian and packed (the two 32-bit fields
// at 0x36 and 0x3a lie on 2-byte boundaries), read by the kernel. Every byte not written
// stays 0.
struct [[gnu::packed]] framebuffer_table {
    uint8_t reserved_00[15];
    uint8_t video_type; // framebuffer_video_type
    uint8_t reserved_10[2];
    uint16_t width;
    uint16_t height;
    uint16_t depth; // bits per pixel
    uint32_t base_low;
    uint32_t frame_size; // line_bytes x height
    uint8_t reserved_20[4];
    uint16_t line_bytes;
    uint8_t red_size;
    uint8_t red_position;
    uint8_t green_size;
    uint8_t green_position;
    uint8_t blue_size;
    uint8_t blue_position;
    uint8_t reserved_size;
    uint8_t reserved_position;
    uint8_t reserved_2e[4];
    uint16_t page_count;
    uint8_t reserved_34[2];
    uint32_t feature_bits;
    uint32_t base_high;
    uint8_t reserved_3e[2];
};
static_assert(sizeof(framebuffer_table) == 64);
static_assert(offsetof(framebuffer_table, video_type) == 0x0f);
static_assert(offsetof(framebuffer_table, width) == 0x12);
static_assert(offsetof(framebuffer_table, base_low) == 0x18);
static_assert(offsetof(framebuffer_table, line_bytes) == 0x24);
static_assert(offsetof(framebuffer_table, reserved_position) == 0x2d);
static_assert(offsetof(framebuffer_table, page_count) == 0x32);
static_assert(offsetof(framebuffer_table, feature_bits) == 0x36);
static_assert(offsetof(framebuffer_table, base_high) == 0x3a);

// A framebuffer the firmware set up, described by the firmware.
inline constexpr uint8_t framebuffer_video_type = 0x70;
// feature_bits: bit 0 is always set; bit 1 says base_high holds the upper half of the base.
inline constexpr uint32_t framebuffer_feature_always = 1u << 0;
inline constexpr uint32_t framebuffer_feature_base_above_4g = 1u << 1;

// Allocates the table, clears it and installs it; NULL (holding nothing) when either fails.
framebuffer_table* install_framebuffer_table();

// Chooses a graphics output protocol among the handles of gop_guid (handle_list_size bytes,
// as LocateHandle reported), applies video_request and fills table from the mode in force
// afterwards. Errors only when no protocol could be chosen; problems with the mode are
// reported and the current mode described.
[[nodiscard]] status configure_framebuffer(framebuffer_table* table, const EFI_GUID* gop_guid,
                                           UINTN handle_list_size);

// Takes the table out of the configuration table and frees it; NULL does nothing.
void remove_framebuffer_table(framebuffer_table* table);

// Bits per pixel of a mode: 32 but for PixelBitMask, where it is the span from the lowest
// to the highest bit any mask uses, gaps included (0 when no mask has a bit).
uint8_t mode_bits_per_pixel(INT32 pixel_format, EFI_PIXEL_BITMASK masks);

// The lowest set bit of mask and the number of bits from there up to its highest set bit;
// both 0 for a mask of 0.
void mask_position_and_width(uint32_t mask, uint8_t* position, uint8_t* size);

} // namespace pelko::efi
