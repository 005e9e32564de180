// First fit in map order on the firmware double's memory: alignment, floor, exact fits,
// places the firmware refuses or that lie at 4 GiB, and the map buffer freed every time.
#include "firmware_double.h"
#include "page_allocation.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

using pelko::efi::allocate_first_fit_above;
using pelko::testing::firmware_double;

// Seeds addr before the call, so a failing call that wrote to its output would be noticed.
constexpr UINTN untouched = 0xdead0000;
constexpr UINT64 mib = 1 << 20;
// The operand is 64 bits wide because shifting a 32-bit 1 by 32 is undefined.
constexpr UINT64 four_gib = UINT64{1} << 32;

struct first_fit_case {
    // Also becomes the test's name, so it may hold only letters, digits and underscores and must
    // be unique in the suite.
    const char* name;
    // Lays out the map; the arena's base A is a multiple of 16 MiB.
    std::function<void(firmware_double& fw)> lay_out;
    // In bytes, and not necessarily whole pages: 0xff001 is one of the sizes asked for.
    UINTN size;
    UINTN align;
    UINT64 min_offset; // min = A + this, or 0 when no_min
    bool no_min;
    // Optional because offset 0 is itself a valid result, as in the 4 GiB case, and so cannot
    // stand for "not found".
    std::optional<UINT64> at_offset; // the result, A + this; none: EFI_NOT_FOUND
    // Tells a place that the walk itself rejects (no request) from one that the firmware is asked
    // for and refuses.
    std::size_t page_requests;       // AllocatePages calls
};

// Found by GoogleTest through argument-dependent lookup; without it a failure would dump the raw
// bytes of the struct.
void PrintTo(const first_fit_case& c, std::ostream* os) {
    *os << c.name;
}

// Takes an offset from the arena base and a size in bytes, unlike add_unbacked, which the 4 GiB
// case calls with absolute addresses and page counts.
void memory_at(firmware_double& fw, UINT64 offset, UINT64 size,
               EFI_MEMORY_TYPE type = EfiConventionalMemory) {
    fw.memory().add_memory(offset, size, type);
}

class FirstFit : public ::testing::TestWithParam<first_fit_case> {};

TEST_P(FirstFit, TakesTheFirstPlaceInMapOrderThatHoldsTheRequest) {
    const first_fit_case& c = GetParam();
    firmware_double fw;
    // Longer than the 40-byte record, so a walk that stepped by sizeof would misread the map from
    // the second descriptor on.
    fw.memory().set_descriptor_size(48);
    c.lay_out(fw);
    const UINT64 arena = fw.memory().arena_base();
    // The floor is passed as an absolute address, with 0 meaning no floor. UINTN is 32 bits here,
    // so the sum is narrowed explicitly.
    const UINTN min = c.no_min ? 0 : static_cast<UINTN>(arena + c.min_offset);
    UINTN addr = untouched;

    const pelko::efi::status s = allocate_first_fit_above(c.size, c.align, &addr, min);

    // This count and the pool check below come before the branch, so they hold for a found place
    // and for a failure alike.
    EXPECT_EQ(fw.calls_of("AllocatePages"), c.page_requests);
    EXPECT_TRUE(fw.memory().pool().empty()) << "the map buffer was not freed";
    // Has to return early: the checks after it dereference at_offset, which is empty here.
    if (!c.at_offset) {
        EXPECT_EQ(s, EFI_NOT_FOUND);
        EXPECT_EQ(addr, untouched);
        EXPECT_TRUE(fw.nothing_outstanding());
        return;
    }
    ASSERT_EQ(s, EFI_SUCCESS);
    EXPECT_EQ(addr, arena + *c.at_offset);
    const auto held = fw.memory().allocated_pages();
    // Stops the test if nothing is held, since the lines below index held[0]. One range also shows
    // that no trial allocation was left behind.
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].start, addr);
    // Widened before the rounding so that a size near the top of 32 bits cannot wrap. For 0xff001
    // the sum is 0x100000, which is 256 pages.
    EXPECT_EQ(held[0].pages, (UINT64{c.size} + 0xfff) >> 12);
    EXPECT_EQ(held[0].type, EfiLoaderData);
}

// Offsets can be aligned in place of addresses because A is itself a multiple of every alignment
// used. Floor 0x12345 at alignment 0x10000 gives 0x20000. In the exact fit, 0xff001 rounds to
// 0x100000, the start 0x1000 aligns to 0x100000, and the region ends at 0x200000, just enough.
// With 0x1fe000 it ends at 0x1ff000, one page short, and the firmware is not asked.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstFit,
    ::testing::Values(first_fit_case{"align_0_counts_as_4096",
                                     [](firmware_double& fw) { memory_at(fw, 0x1000, mib); },
                                     0x1000, 0, 0, true, 0x1000, 1},
                      first_fit_case{"the_start_rounds_up_to_the_alignment",
                                     [](firmware_double& fw) { memory_at(fw, 0x1000, 4 * mib); },
                                     0x1000, 0x200000, 0, true, 0x200000, 1},
                      first_fit_case{"a_floor_inside_a_region_moves_the_start_up_to_it_aligned",
                                     [](firmware_double& fw) { memory_at(fw, 0, 4 * mib); }, 0x1000,
                                     0x10000, 0x12345, false, 0x20000, 1},
                      first_fit_case{
                          "a_region_exactly_as_large_as_the_rounded_size_from_the_aligned_start",
                          [](firmware_double& fw) { memory_at(fw, 0x1000, 0x1ff000); }, 0xff001,
                          0x100000, 0, true, 0x100000, 1},
                      first_fit_case{"one_page_less_does_not_fit",
                                     [](firmware_double& fw) { memory_at(fw, 0x1000, 0x1fe000); },
                                     0xff001, 0x100000, 0, true, std::nullopt, 0},
                      first_fit_case{"map_order_not_address_order",
                                     [](firmware_double& fw) {
                                         // The higher region is added first. Both could hold the 1
                                         // MiB, so the result at 8 MiB shows that the position in
                                         // the map decides and not the lower address.
                                         memory_at(fw, 8 * mib, 4 * mib);
                                         memory_at(fw, 0, 4 * mib);
                                     },
                                     0x100000, 0x1000, 0, true, 8 * mib, 1},
                      first_fit_case{"a_region_below_the_floor_is_passed_over",
                                     [](firmware_double& fw) {
                                         // Ends exactly at the 4 MiB floor, so none of its bytes
                                         // lie at or above it.
                                         memory_at(fw, 0, 4 * mib);
                                         memory_at(fw, 8 * mib, 4 * mib);
                                     },
                                     0x100000, 0x1000, 4 * mib, false, 8 * mib, 1},
                      first_fit_case{"places_at_or_across_4_gib_are_passed_over",
                                     [](firmware_double& fw) {
                                         // Starts at 5 GiB, 0x140000000. Cut to 32 bits that would
                                         // be 0x40000000, a plausible low address, so the
                                         // comparison must be made in 64 bits.
                                         fw.memory().add_unbacked(EfiConventionalMemory,
                                                                  5 * four_gib / 4, 0x1000);
                                         // Ends exactly at 4 GiB: its end does not fit a 32-bit
                                         // address.
                                         fw.memory().add_unbacked(EfiConventionalMemory,
                                                                  four_gib - mib, 0x100);
                                         // Last in the map, yet the one granted. The single
                                         // expected AllocatePages call shows that the two regions
                                         // before it were dropped without asking the firmware.
                                         memory_at(fw, 0, 4 * mib);
                                     },
                                     0x100000, 0x1000, 0, true, 0, 1},
                      first_fit_case{"other_memory_types_are_passed_over",
                                     [](firmware_double& fw) {
                                         // Large enough and aligned, as is the next one, so the
                                         // type alone rules them out and no request is made.
                                         memory_at(fw, 0, 4 * mib, EfiBootServicesData);
                                         memory_at(fw, 4 * mib, 4 * mib, EfiLoaderCode);
                                     },
                                     0x1000, 0x1000, 0, true, std::nullopt, 0},
                      // Rounded up in 64 bits it is 4 GiB, which fits nowhere below 4 GiB.
                      first_fit_case{"a_size_that_rounds_to_4_gib",
                                     [](firmware_double& fw) { memory_at(fw, 0, 4 * mib); },
                                     0xfffff001, 0x1000, 0, true, std::nullopt, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FirstFitFailures, APlaceTheFirmwareRefusesIsPassedOver) {
    firmware_double fw;
    fw.memory().add_memory(0, 4 * mib);
    fw.memory().add_memory(8 * mib, 4 * mib);
    // Fails the first request and lets later ones through, so the region at offset 0 is refused
    // although it has room.
    fw.fail_call("AllocatePages", 1, EFI_OUT_OF_RESOURCES);
    UINTN addr = untouched;

    ASSERT_EQ(allocate_first_fit_above(0x2000, 0x1000, &addr, 0), EFI_SUCCESS);

    EXPECT_EQ(addr, fw.memory().arena_base() + 8 * mib);
    // One refused and one granted: after a refusal the search goes on to the next region and does
    // not retry higher up in the same one.
    EXPECT_EQ(fw.calls_of("AllocatePages"), 2u);
    EXPECT_TRUE(fw.memory().pool().empty());
}

TEST(FirstFitFailures, AFailedMapReadIsReturnedAsItCame) {
    // The two calls fail at different stages: AllocatePool before a map buffer exists,
    // GetMemoryMap while one is held and has to be freed.
    for (const char* call : {"AllocatePool", "GetMemoryMap"}) {
        SCOPED_TRACE(call);
        // A new double for each pass restarts the call counts, so occurrence 1 again means the
        // first call.
        firmware_double fw;
        fw.memory().add_memory(0, 4 * mib);
        // A status other than EFI_NOT_FOUND, so that a failed read reported as "no place found"
        // would be caught.
        fw.fail_call(call, 1, EFI_DEVICE_ERROR);
        UINTN addr = untouched;

        EXPECT_EQ(allocate_first_fit_above(0x2000, 0x1000, &addr, 0), EFI_DEVICE_ERROR);

        EXPECT_EQ(addr, untouched);
        EXPECT_EQ(fw.calls_of("AllocatePages"), 0u);
        EXPECT_TRUE(fw.nothing_outstanding());
    }
}

} // namespace
