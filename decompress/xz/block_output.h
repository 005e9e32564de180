// What a block's output goes through once LZMA2 is done with it: the ARM branch converter,
// when the block's chain has it, and the CRC-32 of the converted bytes, when the stream
// checks them. Both run in one pass, a word at a time where the block starts on a word, so
// each word is converted and taken into the CRC while it is in a register.
#pragma once

#include "arm_branch_filter.h"
#include "crc32.h"

#include <stddef.h>
#include <stdint.h>

namespace pelko::xz {

// Converts [data, data + size), a block's whole output from its first byte, when
// arm.enabled, and returns the CRC-32 of the converted bytes when check is set (0 when not).
uint32_t finish_block(const crc32_slices& crc, uint8_t* data, size_t size,
                      const arm_filter_state& arm, bool check);

} // namespace pelko::xz
