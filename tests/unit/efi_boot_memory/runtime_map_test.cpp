// The runtime virtual map over maps of 40- and 48-byte descriptors: the packing rules, the
// two flags, repeat runs and the capacity of the copy buffer.
#include "boot_options.h"
#include "descriptor_buffer.h"
#include "runtime_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using pelko::efi::build_runtime_virtual_map;
using pelko::efi::flat_mapping_flag;
using pelko::testing::descriptor;
using pelko::testing::descriptor_buffer;

constexpr UINT64 runtime = EFI_MEMORY_RUNTIME;
constexpr UINT64 untouched_virtual = 0x123456789000;

struct packing_row {
    UINT64 physical;
    UINT64 pages;
    UINT64 virtual_start;
};

// Each region gets the next base, rounded to 2 MiB for a 2 MiB-aligned region of at least
// 2 MiB and to 64 KiB otherwise, plus its offset inside 64 KiB.
const std::vector<packing_row> packing_table = {
    {0x80010000, 0x10, 0x20000000},  // 64 KiB: the base as it is
    {0x80200000, 0x200, 0x20200000}, // 2 MiB at a 2 MiB boundary: rounded to 2 MiB
    {0x80301000, 1, 0x20401000},     // offset 0x1000 inside its 64 KiB kept
    {0x80400000, 0x10, 0x20410000},  // 2 MiB-aligned but only 64 KiB: rounded to 64 KiB
};

// The table's regions with a conventional descriptor after the first, which must stay as
// it is and not be copied.
std::vector<EFI_MEMORY_DESCRIPTOR> table_map() {
    std::vector<EFI_MEMORY_DESCRIPTOR> map;
    for (const packing_row& row : packing_table) {
        map.push_back(
            descriptor(EfiRuntimeServicesData, row.physical, row.pages, runtime | EFI_MEMORY_WB));
        if (map.size() == 1) {
            map.push_back(descriptor(EfiConventionalMemory, 0x90000000, 0x100, EFI_MEMORY_WB));
        }
    }
    for (auto& d : map) {
        d.VirtualStart = untouched_virtual;
    }
    return map;
}

class RuntimeMap : public ::testing::TestWithParam<UINTN> {
  protected:
    ~RuntimeMap() override {
        novamap_flag = 0;
        flat_mapping_flag = 0;
    }

    // Runs the builder over map into a copy buffer of capacity descriptors.
    bool build(descriptor_buffer& map, std::size_t descriptors, descriptor_buffer& copies,
               UINTN capacity) {
        return build_runtime_virtual_map(map.map(), map.size_of(descriptors), map.entry_size(),
                                         copies.map(), capacity, &count);
    }

    UINTN entry_size() const { return GetParam(); }

    INT32 count = -1;
};

TEST_P(RuntimeMap, PacksRegionsUpwardFromTheVirtualBase) {
    const auto input = table_map();
    descriptor_buffer map(entry_size(), input);
    descriptor_buffer copies(entry_size(), 8);

    EXPECT_TRUE(build(map, input.size(), copies, 8));

    ASSERT_EQ(count, 4);
    std::size_t copy = 0;
    for (std::size_t i = 0; i < input.size(); ++i) {
        const EFI_MEMORY_DESCRIPTOR d = map.at(i);
        EXPECT_TRUE(map.tail_untouched(i));
        if ((d.Attribute & runtime) == 0) {
            EXPECT_EQ(d.VirtualStart, untouched_virtual) << "descriptor " << i;
            continue;
        }
        const packing_row& row = packing_table[copy];
        EXPECT_EQ(d.VirtualStart, row.virtual_start) << std::hex << row.physical;
        EXPECT_EQ(std::memcmp(copies.slot(copy), map.slot(i), entry_size()), 0)
            << "copy " << copy << " is not the whole descriptor " << i;
        ++copy;
    }
    EXPECT_TRUE(copies.untouched_from(4));
}

struct flag_case {
    const char* name;
    uint8_t flat;
    uint8_t novamap;
    INT32 copies;
};

TEST_P(RuntimeMap, FlagsKeepThePhysicalAddresses) {
    const flag_case cases[] = {
        {"flat mapping: one-to-one, copied", 1, 0, 4},
        {"novamap: one-to-one, nothing copied", 0, 1, 0},
        {"both: novamap wins", 1, 1, 0},
    };
    for (const flag_case& c : cases) {
        SCOPED_TRACE(c.name);
        flat_mapping_flag = c.flat;
        novamap_flag = c.novamap;
        const auto input = table_map();
        descriptor_buffer map(entry_size(), input);
        descriptor_buffer copies(entry_size(), 8);

        EXPECT_TRUE(build(map, input.size(), copies, 8));

        EXPECT_EQ(count, c.copies);
        INT32 copy = 0;
        for (std::size_t i = 0; i < input.size(); ++i) {
            const EFI_MEMORY_DESCRIPTOR d = map.at(i);
            const bool is_runtime = (d.Attribute & runtime) != 0;
            EXPECT_EQ(d.VirtualStart, is_runtime ? d.PhysicalStart : untouched_virtual);
            if (is_runtime && copy < c.copies) {
                EXPECT_EQ(std::memcmp(copies.slot(copy), map.slot(i), entry_size()), 0);
                ++copy;
            }
        }
        EXPECT_TRUE(copies.untouched_from(c.copies));
    }
}

TEST_P(RuntimeMap, MapWithoutRuntimeRegionsCopiesNothing) {
    const std::vector<EFI_MEMORY_DESCRIPTOR> input = {
        descriptor(EfiConventionalMemory, 0x40000000, 0x1000),
        descriptor(EfiBootServicesData, 0x41000000, 0x10),
    };
    descriptor_buffer map(entry_size(), input);
    descriptor_buffer copies(entry_size(), 2);

    EXPECT_TRUE(build(map, input.size(), copies, 2));

    EXPECT_EQ(count, 0);
    EXPECT_TRUE(copies.untouched_from(0));
}

TEST_P(RuntimeMap, SecondRunGivesTheSameAddressesAndCopies) {
    const auto input = table_map();
    descriptor_buffer map(entry_size(), input);
    descriptor_buffer first(entry_size(), 8);
    descriptor_buffer second(entry_size(), 8);

    EXPECT_TRUE(build(map, input.size(), first, 8));
    const INT32 first_count = count;
    descriptor_buffer after_first(entry_size(), input.size());
    std::memcpy(after_first.slot(0), map.slot(0), map.size_of(input.size()));
    EXPECT_TRUE(build(map, input.size(), second, 8));

    EXPECT_EQ(count, first_count);
    EXPECT_EQ(std::memcmp(map.slot(0), after_first.slot(0), map.size_of(input.size())), 0);
    EXPECT_EQ(std::memcmp(first.slot(0), second.slot(0), first.size_of(8)), 0);
}

TEST_P(RuntimeMap, CopiesStopAtTheCapacityAndSayThatTheyDidNotFit) {
    struct capacity_case {
        UINTN capacity;
        bool fits;
        INT32 count;
    };
    const capacity_case cases[] = {{4, true, 4}, {3, false, 3}, {1, false, 1}, {0, false, 0}};
    for (const capacity_case& c : cases) {
        SCOPED_TRACE(c.capacity);
        const auto input = table_map();
        descriptor_buffer map(entry_size(), input);
        descriptor_buffer copies(entry_size(), 5);

        EXPECT_EQ(build(map, input.size(), copies, c.capacity), c.fits);

        EXPECT_EQ(count, c.count);
        EXPECT_TRUE(copies.untouched_from(c.capacity)) << "a copy past the capacity";
        // The map the kernel receives has every runtime region placed all the same.
        EXPECT_EQ(map.at(input.size() - 1).VirtualStart, packing_table.back().virtual_start);
    }
}

INSTANTIATE_TEST_SUITE_P(DescriptorSizes, RuntimeMap, ::testing::Values(40, 48),
                         [](const auto& info) {
                             return "entry_size_" + std::to_string(info.param);
                         });

} // namespace
