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

inline constexpr uint32_t arm_branch_pipeline_ahead = 8; // the PC reads two instructions ahead

// Whether a little-endian word is a BL with condition AL, the one instruction converted.
inline bool arm_branch_is_converted(uint32_t word) {
    return (word & 0xFF000000u) == 0xEB000000u;
}

// Such a word as it was before encoding. address is the block's start offset plus
// arm_branch_pipeline_ahead plus the word's offset in the block. The encoder stored the
// target in words; the instruction holds target - address. Shifting the whole word keeps
// the top byte out of the low 24 bits of the difference.
inline uint32_t arm_branch_decoded(uint32_t word, uint32_t address) {
    return (word & 0xFF000000u) | ((((word << 2) - address) >> 2) & 0x00FFFFFFu);
}

// Converts every whole 4-byte word of [data, data + size), which is a block's output from its
// first byte, a byte at a time; a trailing part word is left as it is, as the encoder left it.
void arm_branch_decode(uint8_t* data, size_t size, uint32_t start_offset);

} // namespace pelko::xz
