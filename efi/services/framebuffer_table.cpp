/*
 * Publishes a zeroed table among the firmware's configuration tables, describes a graphics mode in
 * that same memory, and can withdraw it again. Installation has to come first, because filling
 * writes through the pointer it returned and ORs flags onto the zeros. Either kind of pixel
 * format, fixed or bit mask, is first expressed as a pixel_layout, which a single writer copies
 * into the table.
 */
#include "framebuffer_table.h"

#include "boot_services.h"
#include "graphics_modes.h"
#include "primitives.h"

namespace pelko::efi {

namespace {

struct colour_field {
    uint8_t size;
    uint8_t position;
};

struct pixel_layout {
    colour_field red, green, blue, reserved;
};

// The two 8-bit formats: red in the lowest byte, or blue there; the fourth byte reserved.
constexpr pixel_layout rgb_layout{{8, 0}, {8, 8}, {8, 16}, {8, 24}};
constexpr pixel_layout bgr_layout{{8, 16}, {8, 8}, {8, 0}, {8, 24}};

void write_layout(framebuffer_table* table, const pixel_layout& layout) {
    table->red_size = layout.red.size;
    table->red_position = layout.red.position;
    table->green_size = layout.green.size;
    table->green_position = layout.green.position;
    table->blue_size = layout.blue.size;
    table->blue_position = layout.blue.position;
    table->reserved_size = layout.reserved.size;
    table->reserved_position = layout.reserved.position;
}

// A mask of 0, as for an absent reserved field, gives size 0 at position 0; 0xf800 gives size 5 at
// position 11.
colour_field field_of(uint32_t mask) {
    colour_field field;
    mask_position_and_width(mask, &field.position, &field.size);
    return field;
}

} // namespace

framebuffer_table* install_framebuffer_table() {
    framebuffer_table* table = nullptr;
    // Runtime services data stays reserved after ExitBootServices, so the table can still be read
    // then.
    if (allocate_pool(EfiRuntimeServicesData, sizeof(framebuffer_table), &table).is_error()) {
        return nullptr;
    }
    memset(table, 0, sizeof(framebuffer_table));
    // Published empty and filled in place: the firmware's entry points at this memory.
    if (install_configuration_table(framebuffer_table_guid, table).is_error()) {
        free_pool(table);
        return nullptr;
    }
    return table;
}

// Takes the entry out before freeing, so that a successful removal leaves no entry pointing at
// freed pool.
void remove_framebuffer_table(framebuffer_table* table) {
    if (table == nullptr) {
        return;
    }
    // Nothing to be done if the firmware cannot remove it; the memory goes back regardless.
    (void)install_configuration_table(framebuffer_table_guid, nullptr);
    free_pool(table);
}

void fill_framebuffer_table(framebuffer_table* table,
                            const EFI_GRAPHICS_OUTPUT_PROTOCOL_MODE& mode) {
    const EFI_GRAPHICS_OUTPUT_MODE_INFORMATION& info = *mode.Info;
    table->video_type = framebuffer_video_type;
    table->width = static_cast<uint16_t>(info.HorizontalResolution);
    table->height = static_cast<uint16_t>(info.VerticalResolution);
    table->base_low = static_cast<uint32_t>(mode.FrameBufferBase);
    table->base_high = static_cast<uint32_t>(mode.FrameBufferBase >> 32);
    table->page_count = 1;
    // A base of 0x480000000 splits into low 0x80000000 and high 4, which sets the flag.
    if (table->base_high != 0) {
        table->feature_bits |= framebuffer_feature_base_above_4g;
    }

    // The stride comes from PixelsPerScanLine, not the width, since scan lines may carry padding
    // pixels.
    uint32_t line_bytes = 0;
    if (info.PixelFormat == PixelBitMask) {
        const EFI_PIXEL_BITMASK& masks = info.PixelInformation;
        const pixel_layout layout{field_of(masks.RedMask), field_of(masks.GreenMask),
                                  field_of(masks.BlueMask), field_of(masks.ReservedMask)};
        write_layout(table, layout);
        // The widths are added up: 5-6-5 masks with no reserved bits give 16, and 800 pixels per
        // scan line then take 800 * 16 >> 3 = 1600 bytes.
        table->depth = static_cast<uint16_t>(layout.red.size + layout.green.size +
                                             layout.blue.size + layout.reserved.size);
        line_bytes = (info.PixelsPerScanLine * table->depth) >> 3;
    } else {
        // Any format but RGB and bit mask is described as BGR.
        write_layout(table, info.PixelFormat == PixelRedGreenBlueReserved8BitPerColor ? rgb_layout
                                                                                      : bgr_layout);
        table->depth = 32;
        line_bytes = info.PixelsPerScanLine * 4;
    }
    table->line_bytes = static_cast<uint16_t>(line_bytes);
    // Uses the stored 16-bit stride, so the two fields agree: 7680 bytes by 1080 lines gives
    // 8294400.
    table->frame_size = uint32_t{table->line_bytes} * table->height;
    table->feature_bits |= framebuffer_feature_always;
}

} // namespace pelko::efi
