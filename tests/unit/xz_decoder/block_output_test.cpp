// The one pass over a block's output, branch converter and CRC-32 together, against the
// converter written out as the format states it and the bit-by-bit CRC: with and without
// either, from every alignment of the block's first byte (a word at a time, or the byte-wise
// converter when the block's words are not the machine's), with part words at the end and
// start offsets that make the subtraction wrap.
#include "test_environment.h"
#include "xz/block_output.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pelko::testing {
namespace {

// BL words (top byte 0xEB) among others, some with 0xEB in another byte.
bytes code_like(size_t size) {
    bytes b(size);
    for (size_t i = 0; i < size; ++i) {
        b[i] = static_cast<uint8_t>(i * 2654435761u >> 17);
        if (i % 12 == 3 || i % 20 == 6) {
            b[i] = 0xEB;
        }
    }
    return b;
}

// The converter as the format gives it: for each whole word with 0xEB in its fourth byte,
// the 24-bit field becomes ((field << 2) - (start + offset + 8)) >> 2.
bytes reference_converted(bytes b, uint32_t start_offset) {
    for (size_t i = 0; i + 4 <= b.size(); i += 4) {
        if (b[i + 3] != 0xEB) {
            continue;
        }
        const uint32_t field = uint32_t{b[i]} | uint32_t{b[i + 1]} << 8 | uint32_t{b[i + 2]} << 16;
        const uint32_t address = start_offset + static_cast<uint32_t>(i) + 8;
        const uint32_t offset = ((field << 2) - address) >> 2;
        b[i] = static_cast<uint8_t>(offset);
        b[i + 1] = static_cast<uint8_t>(offset >> 8);
        b[i + 2] = static_cast<uint8_t>(offset >> 16);
    }
    return b;
}

TEST(XzBlockOutput, ConvertsAndChecksAsTheTwoStepsWouldFromEveryAlignment) {
    static pelko::xz::crc32_slices slices;
    pelko::xz::crc32_fill_slices(slices);
    for (bool convert : {true, false}) {
        for (bool check : {true, false}) {
            for (uint32_t start_offset : {0u, 0x1000u, 0xFFFFFFF0u}) {
                for (size_t alignment = 0; alignment < 4; ++alignment) {
                    for (size_t size : {0, 3, 4, 7, 64, 1001, 4096}) {
                        SCOPED_TRACE(::testing::Message()
                                     << "convert " << convert << ", check " << check
                                     << ", start offset " << start_offset << ", alignment "
                                     << alignment << ", size " << size);
                        const bytes original = code_like(size);
                        const bytes expected =
                            convert ? reference_converted(original, start_offset) : original;
                        bytes buffer(size + 8);
                        uint8_t* block = buffer.data() + alignment;
                        std::copy(original.begin(), original.end(), block);
                        const pelko::xz::arm_filter_state arm{convert ? 1u : 0u, start_offset};
                        const uint32_t crc =
                            pelko::xz::finish_block(slices, block, size, arm, check);
                        EXPECT_TRUE(bytes(block, block + size) == expected);
                        EXPECT_EQ(crc, check ? reference_crc32(expected) : 0u);
                    }
                }
            }
        }
    }
}

} // namespace
} // namespace pelko::testing
