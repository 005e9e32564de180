#include "memory_start.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stdint.h>
#include <string>
#include <vector>

namespace {

// The trees are built from trees/*.dts by dtc when the test is built.
std::vector<uint8_t> read_tree(const std::string& name) {
    std::ifstream file(std::string(PELKO_TREE_DIR) + "/" + name + ".dtb", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct tree_case {
    const char* tree;
    uint32_t candidate;
    uint32_t ram_start;
};

const tree_case tree_cases[] = {
    // A candidate equal to a base is inside; one equal to base + size is not.
    {"one_bank", 0x80000000, 0x80000000},
    {"one_bank", 0xa0000000, 0xa0000000},
    {"one_bank", 0xc0000000, 0x80000000},
    {"one_bank", 0x08000000, 0x80000000},
    // The lowest base is rounded up to 2 MiB.
    {"unaligned_bank", 0x88000000, 0x80200000},
    // A bank holding the candidate wins over a lower one earlier in the tree.
    {"two_banks", 0x88000000, 0x88000000},
    {"two_banks", 0x08000000, 0x40000000},
    // "pelko,usable-memory" is used alone when present, even when too short for an entry.
    {"short_usable_memory", 0x10000000, 0x10000000},
    {"usable_memory", 0x88000000, 0x90000000},
    {"usable_memory", 0x90000000, 0x90000000},
    // Two address cells: a range at 4 GiB is passed over, not read by its low cell as 0.
    {"wide_cells", 0x08000000, 0x80000000},
    {"wide_cells", 0xf8000000, 0xf8000000},
    {"only_above_4g", 0x08000000, 0x08000000},
    // A 4 GiB size from 2 GiB: the range's end is taken in 64 bits.
    {"wide_size", 0xf8000000, 0xf8000000},
    {"wide_size", 0x08000000, 0x80000000},
    // An empty range holds nothing and does not count for the lowest base.
    {"empty_bank_first", 0x40000000, 0x80000000},
    {"empty_bank_first", 0x08000000, 0x80000000},
    // Cell counts outside 1..2 make the tree unusable; a short or missing one counts as 1.
    {"three_address_cells", 0x08000000, 0x08000000},
    {"no_size_cells", 0x08000000, 0x08000000},
    {"short_address_cells", 0x08000000, 0x80000000},
    {"no_cell_counts", 0x08000000, 0x80000000},
    // Cells after the last whole entry are ignored.
    {"trailing_cell", 0x08000000, 0x40000000},
    // The root is examined like any other node.
    {"memory_root", 0x08000000, 0x60000000},
    // Only nodes whose device_type is exactly "memory" and that have ranges count.
    {"not_memory", 0x08000000, 0x08000000},
    // Rounding a lowest base of 0 gives 0.
    {"bank_at_zero", 0x80000000, 0x00000000},
    // Nodes at any depth, the lowest base over all of them.
    {"nested_memory", 0x08000000, 0x90000000},
    {"nested_memory", 0xa0800000, 0xa0800000},
};

TEST(MemoryStart, DeviceTreeMemoryNodesConfirmOrCorrectTheCandidate) {
    for (const tree_case& c : tree_cases) {
        SCOPED_TRACE(std::string(c.tree) + " candidate " + std::to_string(c.candidate));
        const std::vector<uint8_t> tree = read_tree(c.tree);
        ASSERT_FALSE(tree.empty());
        EXPECT_EQ(validate_memory_start(c.candidate, tree.data()), c.ram_start);
    }
}

// Boot data that is no device tree leaves the candidate as it is.
TEST(MemoryStart, BootDataThatIsNoTreeKeepsTheCandidate) {
    constexpr uint32_t candidate = 0x20000000;
    EXPECT_EQ(validate_memory_start(candidate, nullptr), candidate);

    // An ATAG list: ATAG_CORE (five words), then ATAG_MEM at 0, then ATAG_NONE.
    const uint32_t tags[] = {5, 0x54410001, 0, 0x1000, 0, 4, 0x54410002, 0x10000000, 0, 0, 0};
    EXPECT_EQ(validate_memory_start(candidate, tags), candidate);

    // The magic, but byte-swapped: the check reads the tree's bytes in order.
    const uint8_t swapped[8] = {0xed, 0xfe, 0x0d, 0xd0};
    EXPECT_EQ(validate_memory_start(candidate, swapped), candidate);

    // A real tree whose header claims a format libfdt cannot read: its memory is not used.
    std::vector<uint8_t> refused = read_tree("one_bank");
    ASSERT_GT(refused.size(), 28u);
    refused[27] = 0x20; // last compatible version
    EXPECT_EQ(validate_memory_start(candidate, refused.data()), candidate);

    // The magic at an odd address, then no tree at all (only its own size is claimed).
    std::vector<uint8_t> garbage(65, 0x5a);
    const uint8_t header[] = {0xd0, 0x0d, 0xfe, 0xed, 0, 0, 0, 64};
    std::copy(std::begin(header), std::end(header), garbage.begin() + 1);
    EXPECT_EQ(validate_memory_start(candidate, garbage.data() + 1), candidate);
}

} // namespace
