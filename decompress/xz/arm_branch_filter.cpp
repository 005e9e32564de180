/*
 * Rewrites the BL words of a buffer in place with byte loads and stores, so data needs no
 * alignment.
 */
#include "arm_branch_filter.h"

#include "input_cursor.h"

namespace pelko::xz {

void arm_branch_decode(uint8_t* data, size_t size, uint32_t start_offset) {
    uint32_t address = start_offset + arm_branch_pipeline_ahead;
    for (size_t i = 0; i + 4 <= size; i += 4, address += 4) {
        const uint32_t word = input_cursor::load_le32(data + i);
        if (arm_branch_is_converted(word)) {
            const uint32_t decoded = arm_branch_decoded(word, address);
            // The top byte is 0xEB before and after, so three stores are enough.
            data[i] = static_cast<uint8_t>(decoded);
            data[i + 1] = static_cast<uint8_t>(decoded >> 8);
            data[i + 2] = static_cast<uint8_t>(decoded >> 16);
        }
    }
}

} // namespace pelko::xz
