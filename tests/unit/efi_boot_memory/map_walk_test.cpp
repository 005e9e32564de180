// Walking a map by the firmware's descriptor size, and counting whole descriptors without a
// division.
#include "descriptor_buffer.h"
#include "memory_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using pelko::efi::memory_map_view;
using pelko::efi::whole_descriptors;
using pelko::testing::descriptor;
using pelko::testing::descriptor_buffer;

// Walks the first size bytes of the map. The size is separate from the buffer so that a test can
// end the walk early or in the middle of a descriptor.
std::vector<UINT64> starts_seen(descriptor_buffer& map, UINTN size) {
    std::vector<UINT64> starts;
    for (const EFI_MEMORY_DESCRIPTOR& d : memory_map_view(map.map(), size, map.entry_size())) {
        starts.push_back(d.PhysicalStart);
    }
    return starts;
}

TEST(MapWalk, StepsByTheFirmwaresDescriptorSize) {
    const std::vector<EFI_MEMORY_DESCRIPTOR> input = {
        descriptor(EfiConventionalMemory, 0x1000, 1),
        descriptor(EfiLoaderData, 0x2000, 1),
        descriptor(EfiRuntimeServicesCode, 0x3000, 1),
    };
    // 40 is the size of the record itself; 48 and 64 leave a gap after it, which a walk by sizeof
    // would read as a descriptor.
    for (UINTN entry_size : {40u, 48u, 64u}) {
        SCOPED_TRACE(entry_size);
        descriptor_buffer map(entry_size, input);
        EXPECT_EQ(starts_seen(map, map.size_of(3)), (std::vector<UINT64>{0x1000, 0x2000, 0x3000}));
        EXPECT_TRUE(starts_seen(map, 0).empty());
        // A size that ends inside a descriptor still reaches the one that starts below it.
        EXPECT_EQ(starts_seen(map, map.size_of(1) + 1), (std::vector<UINT64>{0x1000, 0x2000}));
    }
}

TEST(MapWalk, WholeDescriptorsCountsOnlyCompleteOnes) {
    struct count_case {
        UINTN bytes;
        UINTN entry_size;
        UINTN whole;
    };
    // 1280 is 32 * 40, and 1319 is one byte short of a 33rd. 1320 / 48 is 27.5, so 27 count. A
    // descriptor size of 0 must give 0 and neither fault nor loop forever.
    const count_case cases[] = {
        {0, 40, 0},     {39, 40, 0}, {40, 40, 1}, {1280, 40, 32}, {1319, 40, 32},
        {1320, 48, 27}, {47, 48, 0}, {96, 48, 2}, {100, 0, 0},
    };
    for (const count_case& c : cases) {
        EXPECT_EQ(whole_descriptors(c.bytes, c.entry_size), c.whole)
            << c.bytes << " bytes of " << c.entry_size;
    }
}

} // namespace
