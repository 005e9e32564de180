#include "arm_branch_filter.h"

namespace pelko::xz {

namespace {
constexpr uint8_t branch_with_link_always = 0xEB; // top byte of BL with condition AL
constexpr uint32_t pipeline_ahead = 8;            // the PC reads two instructions ahead
} // namespace

void arm_branch_decode(uint8_t* data, size_t size, uint32_t start_offset) {
    uint32_t address = start_offset + pipeline_ahead;
    for (size_t i = 0; i + 4 <= size; i += 4, address += 4) {
        if (data[i + 3] != branch_with_link_always) {
            continue;
        }
        const uint32_t target = (uint32_t{data[i + 2]} << 16 | uint32_t{data[i + 1]} << 8 | data[i])
                                << 2;
        const uint32_t offset = (target - address) >> 2;
        data[i] = static_cast<uint8_t>(offset);
        data[i + 1] = static_cast<uint8_t>(offset >> 8);
        data[i + 2] = static_cast<uint8_t>(offset >> 16);
    }
}

} // namespace pelko::xz
