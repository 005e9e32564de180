/*
 * Derives pixel depth and colour field positions from a mode's masks. Both bit loops need a
 * nonzero mask, since they would never end on 0, so their callers answer that case first.
 */
#include "framebuffer_table.h"

namespace pelko::efi {

namespace {

// Bit loops rather than count-leading-zeros: the oldest processors the image serves have no
// such instruction.
int lowest_bit(uint32_t mask) {
    int bit = 0;
    while ((mask & 1) == 0) {
        mask >>= 1;
        ++bit;
    }
    return bit;
}

int highest_bit(uint32_t mask) {
    int bit = 31;
    while ((mask & 0x80000000u) == 0) {
        mask <<= 1;
        --bit;
    }
    return bit;
}

} // namespace

uint8_t mode_bits_per_pixel(INT32 pixel_format, EFI_PIXEL_BITMASK masks) {
    if (pixel_format != PixelBitMask) {
        return 32;
    }
    const uint32_t used = masks.RedMask | masks.GreenMask | masks.BlueMask | masks.ReservedMask;
    if (used == 0) {
        return 0;
    }
    // The depth spans the lowest to the highest used bit, gaps included: masks 0xf800, 0x07e0 and
    // 0x001f give 15 + 1 - 0 = 16.
    return static_cast<uint8_t>(highest_bit(used) + 1 - lowest_bit(used));
}

void mask_position_and_width(uint32_t mask, uint8_t* position, uint8_t* size) {
    if (mask == 0) {
        *position = 0;
        *size = 0;
        return;
    }
    const int low = lowest_bit(mask);
    *position = static_cast<uint8_t>(low);
    *size = static_cast<uint8_t>(highest_bit(mask) + 1 - low);
}

} // namespace pelko::efi
