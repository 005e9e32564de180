// Reading the memory map from the firmware double: the growth of the buffer, the slots it
// fills, and every failure leaving nothing allocated.
#include "boot_services.h"
#include "firmware_double.h"
#include "memory_map.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using pelko::efi::fetch_memory_map;
using pelko::efi::memory_map_ref;
using pelko::efi::status;
using pelko::testing::firmware_double;

// count descriptors of reserved memory, one page each, none of them backed.
void lay_out_map(firmware_double& fw, std::size_t count, UINTN descriptor_size) {
    // Taken as given, even below the 40 bytes of a record, which the failure cases rely on.
    fw.memory().set_descriptor_size(descriptor_size);
    for (std::size_t i = 0; i < count; ++i) {
        // The starts differ (0x10000000, 0x10002000 and so on), so a descriptor read from the
        // wrong slot shows. The one-page gaps keep neighbours from touching.
        fw.memory().add_unbacked(EfiReservedMemoryType, 0x10000000 + i * 0x2000, 1);
    }
}

// Storage for the outputs of fetch_memory_map. The 0xdead values make a slot that was never
// written recognisable.
struct map_slots {
    // Starts as null because the failure tests require null after a failed fetch.
    EFI_MEMORY_DESCRIPTOR* buffer = nullptr;
    UINTN size = 0xdead;
    UINTN entry_size = 0xdead;
    UINT32 entry_version = 0xdead;
    UINTN key = 0xdead;
    UINTN capacity = 0xdead;

    // The result points into this object, so the object must outlive its use.
    memory_map_ref ref() { return {&buffer, &size, &entry_size, &entry_version, &key, &capacity}; }
};

struct growth_case {
    const char* name;
    std::size_t descriptors;
    UINTN descriptor_size;
    // Also the number of buffers allocated, since each attempt takes a new one.
    std::size_t reads; // GetMemoryMap calls
    // In bytes, and exact: a buffer larger than the growth rule asks for fails the test too.
    UINTN capacity;    // of the buffer accepted
};

void PrintTo(const growth_case& c, std::ostream* os) {
    *os << c.name;
}

class MapGrowth : public ::testing::TestWithParam<growth_case> {};

// The first buffer offers 32 descriptors of 40 bytes; a map is accepted with room for eight
// more, else the next buffer offers the reported size plus eight descriptors.
TEST_P(MapGrowth, GrowsUntilEightDescriptorsAreSpare) {
    const growth_case& c = GetParam();
    firmware_double fw;
    lay_out_map(fw, c.descriptors, c.descriptor_size);

    map_slots slots;
    ASSERT_EQ(fetch_memory_map(slots.ref()), EFI_SUCCESS);

    EXPECT_EQ(fw.calls_of("GetMemoryMap"), c.reads);
    EXPECT_EQ(fw.calls_of("AllocatePool"), c.reads);
    // Each buffer that proved too small is freed before the fetch returns; the accepted one stays
    // with the caller.
    EXPECT_EQ(fw.calls_of("FreePool"), c.reads - 1);
    EXPECT_EQ(slots.capacity, c.capacity);
    EXPECT_EQ(slots.size, c.descriptors * c.descriptor_size);
    EXPECT_EQ(slots.entry_size, c.descriptor_size);
    EXPECT_EQ(slots.entry_version, fw.memory().descriptor_version());
    // The key must still be the current one when the fetch returns, because ExitBootServices
    // accepts no other.
    EXPECT_EQ(slots.key, fw.memory().map_key());
    // The spare room lets the map gain entries later without a new buffer. For 25 descriptors of
    // 40 bytes it is 1320 - 1000 = 320, exactly eight.
    EXPECT_GE(slots.capacity - slots.size, 8 * slots.entry_size);

    // The buffer is the one pool block held, of the capacity, and holds the map.
    const auto pool = fw.memory().pool();
    // Guards pool[0] below, and shows that no earlier buffer is still held.
    ASSERT_EQ(pool.size(), 1u);
    EXPECT_EQ(pool[0].address, reinterpret_cast<UINTN>(slots.buffer));
    EXPECT_EQ(pool[0].size, c.capacity);
    EXPECT_EQ(pool[0].type, EfiLoaderData);
    const auto expected = fw.memory().map();
    const auto* bytes = reinterpret_cast<const UINT8*>(slots.buffer);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EFI_MEMORY_DESCRIPTOR d;
        // Steps by the firmware's size but copies just the record: with 48-byte entries the second
        // is read from byte 48. An empty map skips the loop.
        std::memcpy(&d, bytes + i * slots.entry_size, sizeof d);
        EXPECT_EQ(d.PhysicalStart, expected[i].PhysicalStart) << "descriptor " << i;
    }

    // The fetch hands ownership of the buffer to its caller, so the test has to free it before
    // nothing is outstanding.
    pelko::efi::free_pool(slots.buffer);
    EXPECT_TRUE(fw.nothing_outstanding());
}

// 24 * 40 = 960 leaves 320 of 1280 bytes, exactly eight descriptors. 25 * 40 = 1000 leaves 280, so
// the next buffer is 1000 + 320 = 1320. 24 * 48 = 1152 fits but leaves 128, so 1152 + 384 = 1536
// follows. 40 * 48 = 1920 does not fit at all, so 1920 + 384 = 2304 follows.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapGrowth,
    ::testing::Values(growth_case{"24_of_40_fit_the_first_buffer_with_8_spare", 24, 40, 1, 1280},
                      growth_case{"25_of_40_leave_7_spare_then_33_are_offered", 25, 40, 2, 33 * 40},
                      growth_case{"24_of_48_fit_but_leave_2_spare", 24, 48, 2, 32 * 48},
                      growth_case{"40_of_48_are_too_many_for_the_first_buffer", 40, 48, 2, 48 * 48},
                      growth_case{"an_empty_map", 0, 40, 1, 1280}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FetchMemoryMap, TooSmallWithoutADescriptorSizeOffersJustTheReportedSize) {
    firmware_double fw;
    lay_out_map(fw, 4, 40);
    std::size_t reads = 0;
    fw.on<&EFI_BOOT_SERVICES::GetMemoryMap>([&](UINTN* size, EFI_MEMORY_DESCRIPTOR* map, UINTN* key,
                                                UINTN* entry_size, UINT32* version) -> EFI_STATUS {
        // Fakes the first read alone; the second goes to the double, whose 4 * 40 = 160 bytes fit
        // easily.
        if (++reads == 1) {
            *size = 2000; // and nothing written to the descriptor size
            return EFI_BUFFER_TOO_SMALL;
        }
        return fw.memory().get_memory_map(size, map, key, entry_size, version);
    });

    map_slots slots;
    ASSERT_EQ(fetch_memory_map(slots.ref()), EFI_SUCCESS);

    EXPECT_EQ(reads, 2u);
    // Eight descriptors of unknown size add nothing to the 2000 reported. The 0xdead that the slot
    // held before the call must not enter the sum.
    EXPECT_EQ(slots.capacity, 2000u);
    pelko::efi::free_pool(slots.buffer);
    EXPECT_TRUE(fw.nothing_outstanding());
}

TEST(FetchMemoryMap, LeavesTheKeyAndVersionSlotsAloneWhenNull) {
    firmware_double fw;
    lay_out_map(fw, 3, 48);
    map_slots slots;
    // A copy of the pointers, so two of them can be cleared while the rest still lead to the
    // slots.
    memory_map_ref ref = slots.ref();
    ref.key = nullptr;
    ref.entry_version = nullptr;

    ASSERT_EQ(fetch_memory_map(ref), EFI_SUCCESS);

    EXPECT_EQ(slots.key, 0xdeadu);
    EXPECT_EQ(slots.entry_version, 0xdeadu);
    EXPECT_EQ(slots.size, 3u * 48);
    pelko::efi::free_pool(slots.buffer);
    EXPECT_TRUE(fw.nothing_outstanding());
}

struct failure_case {
    const char* name;
    std::size_t descriptors;
    UINTN descriptor_size;
    // With NULL nothing is injected and the failure comes from the descriptor size alone;
    // occurrence and injected are then ignored.
    const char* failing; // the call that fails, or NULL
    // Counted from 1.
    std::size_t occurrence;
    EFI_STATUS injected;
    EFI_STATUS expected;
    // 0 when no buffer could be had, since the map is read only into an allocated one.
    std::size_t reads; // GetMemoryMap calls made
};

void PrintTo(const failure_case& c, std::ostream* os) {
    *os << c.name;
}

class MapFailure : public ::testing::TestWithParam<failure_case> {};

TEST_P(MapFailure, ReturnsTheStatusWithNothingHeld) {
    const failure_case& c = GetParam();
    firmware_double fw;
    lay_out_map(fw, c.descriptors, c.descriptor_size);
    if (c.failing != nullptr) {
        fw.fail_call(c.failing, c.occurrence, c.injected);
    }

    map_slots slots;
    const status s = fetch_memory_map(slots.ref());

    EXPECT_EQ(s, c.expected);
    EXPECT_EQ(fw.calls_of("GetMemoryMap"), c.reads);
    // Holds after a failed second round too, where the first buffer was already freed, so the
    // caller is never left with a stale pointer.
    EXPECT_EQ(slots.buffer, nullptr);
    EXPECT_TRUE(fw.nothing_outstanding());
}

// 40 * 40 = 1600 bytes exceed the first 1280, which forces a second round and makes occurrence 2
// reachable. For the short descriptors the read itself succeeds and the size is refused
// afterwards, hence one read. 39 is the last value refused; the growth cases show 40 accepted.
INSTANTIATE_TEST_SUITE_P(
    Cases, MapFailure,
    ::testing::Values(
        failure_case{"first_pool_allocation", 4, 40, "AllocatePool", 1, EFI_OUT_OF_RESOURCES,
                     EFI_OUT_OF_RESOURCES, 0},
        failure_case{"pool_allocation_after_growing", 40, 40, "AllocatePool", 2,
                     EFI_OUT_OF_RESOURCES, EFI_OUT_OF_RESOURCES, 1},
        // Returned at once, without another attempt.
        failure_case{"map_read", 4, 40, "GetMemoryMap", 1, EFI_INVALID_PARAMETER,
                     EFI_INVALID_PARAMETER, 1},
        failure_case{"map_read_after_growing", 40, 40, "GetMemoryMap", 2, EFI_DEVICE_ERROR,
                     EFI_DEVICE_ERROR, 2},
        // A stride below the 40-byte record cannot be walked.
        failure_case{"descriptor_size_0", 4, 0, nullptr, 0, EFI_SUCCESS, EFI_UNSUPPORTED, 1},
        failure_case{"descriptor_size_32", 4, 32, nullptr, 0, EFI_SUCCESS, EFI_UNSUPPORTED, 1},
        failure_case{"descriptor_size_39", 4, 39, nullptr, 0, EFI_SUCCESS, EFI_UNSUPPORTED, 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
