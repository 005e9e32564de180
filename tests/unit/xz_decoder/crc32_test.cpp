// The CRC-32 against a bit-by-bit reference: a byte at a time over short and long inputs, a
// word at a time from every alignment with part words before and after, and both continued
// across a split.
#include "test_environment.h"
#include "xz/crc32.h"

#include <gtest/gtest.h>

namespace pelko::testing {
namespace {

TEST(XzCrc32, MatchesTheBitwiseReference) {
    heap().reset(); // points the rebase table at the test's CRC table
    xz_crc32_init();
    const uint32_t* table = pelko::xz::crc32_table_address();

    const bytes check_string = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(pelko::xz::crc32(table, check_string.data(), check_string.size()), 0xCBF43926u);

    bytes data(100003);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
    }
    for (size_t size : {0, 1, 3, 4095, 4096, 4097, 4099, 65536, 100003}) {
        SCOPED_TRACE("size " + std::to_string(size));
        const uint32_t expected = reference_crc32(data.data(), size);
        EXPECT_EQ(pelko::xz::crc32(table, data.data(), size), expected);
        const size_t split = size / 3;
        const uint32_t first = pelko::xz::crc32(table, data.data(), split);
        EXPECT_EQ(pelko::xz::crc32_update(table, first, data.data() + split, size - split),
                  expected);
    }
}

TEST(XzCrc32, WordTablesMatchTheBitwiseReferenceFromEveryAlignment) {
    static pelko::xz::crc32_slices slices;
    pelko::xz::crc32_fill_slices(slices);
    bytes data(4200);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 2246822519u >> 11);
    }
    for (size_t offset = 0; offset < 4; ++offset) {
        for (size_t size : {0, 1, 3, 4, 5, 7, 8, 9, 1000, 4099}) {
            SCOPED_TRACE("offset " + std::to_string(offset) + ", size " + std::to_string(size));
            const uint8_t* start = data.data() + offset;
            const uint32_t expected = reference_crc32(start, size);
            EXPECT_EQ(pelko::xz::crc32_update_sliced(slices, 0, start, size), expected);
            const size_t split = size / 3 + 1 > size ? size : size / 3 + 1;
            const uint32_t first = pelko::xz::crc32_update_sliced(slices, 0, start, split);
            EXPECT_EQ(pelko::xz::crc32_update_sliced(slices, first, start + split, size - split),
                      expected);
        }
    }
}

} // namespace
} // namespace pelko::testing
