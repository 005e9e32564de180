// The ARM branch converter of the .xz format, decoding direction. The encoder turned the
// 24-bit word offsets of BL instructions into absolute targets so that calls to one routine
// look alike to LZMA2; this turns them back.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace pelko::xz {

// What a block's filter chain says about the converter.
struct arm_filter_state {
    uint32_t enabled;      // the block's chain starts with the converter
    uint32_t start_offset; // the address the block's first byte had when it was encoded
};

// Converts every whole 4-byte word of [data, data + size), which is a block's output from its
// first byte; a trailing part word is left as it is, as the encoder left it.
void arm_branch_decode(uint8_t* data, size_t size, uint32_t start_offset);

} // namespace pelko::xz
