// The kernel placement on the firmware double's memory: the 2 MiB base rule, the pages
// given back, the growth for a kernel that passes the kept range, the messages, and every
// failure leaving nothing held.
#include "console_output.h"
#include "failure_replay.h"
#include "firmware_double.h"
#include "kernel_placement.h"
#include "kernel_sizes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

namespace {

// The sizes the placement reads from "the running image".
pelko::efi::kernel_sizes test_kernel = {0x800000, 0x10000};

} // namespace

namespace pelko::efi {

kernel_sizes running_kernel_sizes() {
    return test_kernel;
}

} // namespace pelko::efi

namespace {

using pelko::efi::place_kernel_image;
using pelko::efi::status;
using pelko::testing::failed_call;
using pelko::testing::firmware_double;

constexpr UINT64 mib = 1 << 20;
// B: a 2 MiB boundary in the arena, which itself starts on a 16 MiB one.
constexpr UINT64 b_offset = 32 * mib;
constexpr UINTN untouched = 0xdead0000;

struct freed_range {
    EFI_PHYSICAL_ADDRESS start;
    UINTN pages;
    bool operator==(const freed_range&) const = default;
};

std::u16string wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

std::string hex(UINT64 v) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

struct placement_outputs {
    UINTN image_addr = untouched;
    UINTN image_size = untouched;
    UINTN reserve_addr = untouched;
    UINTN reserve_size = untouched;

    status place() {
        return place_kernel_image(&image_addr, &image_size, &reserve_addr, &reserve_size, nullptr);
    }
    bool untouched_all() const {
        return image_addr == untouched && image_size == untouched && reserve_addr == untouched &&
               reserve_size == untouched;
    }
};

class Placement : public ::testing::Test {
  protected:
    Placement() {
        test_kernel = {0x800000, 0x10000};
        fw.on<&EFI_BOOT_SERVICES::FreePages>([this](EFI_PHYSICAL_ADDRESS start, UINTN pages) {
            freed.push_back({start, pages});
            return fw.memory().free_pages(start, pages);
        });
    }
    ~Placement() override { log_level = 7; }

    // Conventional memory of size bytes from B + offset; returns B.
    UINT64 memory_from_b(UINT64 offset, UINT64 size) {
        return fw.memory().add_memory(b_offset + offset, size) - offset;
    }

    // The pages held are exactly the kept range, as EfiLoaderData, and no pool.
    void expect_only_the_kept_range(const placement_outputs& out) {
        const auto held = fw.memory().allocated_pages();
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].start, out.reserve_addr);
        EXPECT_EQ(held[0].pages * 4096, out.reserve_size);
        EXPECT_EQ(held[0].type, EfiLoaderData);
        EXPECT_TRUE(fw.memory().pool().empty());
    }

    firmware_double fw;
    std::vector<freed_range> freed;
};

struct base_case {
    UINT64 start; // the allocated start, from B
    UINT64 base;  // kernel_base, from B
    UINTN below;  // pages given back below the kept range (0: no FreePages call)
    UINTN above;  // and above it
};

void PrintTo(const base_case& c, std::ostream* os) {
    *os << "start B + " << hex(c.start);
}

class PlacementBase : public Placement, public ::testing::WithParamInterface<base_case> {};

TEST_P(PlacementBase, PutsKernelBaseOnA2MiBBoundaryAndKeeps32MiB) {
    const base_case& c = GetParam();
    const UINT64 b = memory_from_b(c.start, 40 * mib);
    const UINT64 start = b + c.start;
    const UINT64 base = b + c.base;
    placement_outputs out;

    ASSERT_EQ(out.place(), EFI_SUCCESS);

    EXPECT_EQ(out.image_addr, base + 0x8000);
    EXPECT_EQ(out.image_size, 0u);
    EXPECT_EQ(out.reserve_addr, base + 0x3000);
    EXPECT_EQ(out.reserve_size, 32 * mib);
    expect_only_the_kept_range(out);
    std::vector<freed_range> expected;
    if (c.below != 0) {
        expected.push_back({start, c.below});
    }
    expected.push_back({out.reserve_addr + 32 * mib, c.above});
    EXPECT_EQ(freed, expected);

    // The information message when the base moves up; the debug one is hidden at level 7.
    const std::u16string info = c.base > c.start
                                    ? wide("EFI stub: Free memory starts at " + hex(start) +
                                           ", setting kernel_base to " + hex(base) + "\r\n")
                                    : u"";
    EXPECT_EQ(fw.console().text(), info);
}

INSTANTIATE_TEST_SUITE_P(Cases, PlacementBase,
                         ::testing::Values(base_case{0, 0, 3, 509},
                                           // kernel_base 0x1000 below the start
                                           base_case{0x1000, 0, 2, 510},
                                           base_case{0x3000, 0, 0, 512},
                                           base_case{0x4000, 2 * mib, 511, 1},
                                           base_case{0x5000, 2 * mib, 510, 2},
                                           base_case{2 * mib - 0x1000, 2 * mib, 4, 508}));

TEST_F(Placement, ShowsTheDebugMessageAtTheDebugLevel) {
    const UINT64 b = memory_from_b(0, 40 * mib);
    log_level = 10;
    placement_outputs out;

    ASSERT_EQ(out.place(), EFI_SUCCESS);

    EXPECT_EQ(fw.console().text(), wide("EFI stub: DEBUG: image addr == " + hex(b + 0x8000) +
                                        ", reserve_addr == " + hex(b + 0x3000) + "\r\n"));
}

struct growth_case {
    const char* name;
    UINT32 inflated;
    UINT32 bss;
    UINTN kept; // reserve_size
};

void PrintTo(const growth_case& c, std::ostream* os) {
    *os << c.name;
}

class PlacementGrowth : public Placement, public ::testing::WithParamInterface<growth_case> {};

// The kernel and its bss run from image_addr = kernel_base + 0x8000 up; the kept range ends
// at kernel_base + 0x3000 + reserve_size.
TEST_P(PlacementGrowth, KeepsTheWholeKernelAndItsBss) {
    const growth_case& c = GetParam();
    test_kernel = {c.inflated, c.bss};
    const UINT64 b = memory_from_b(0, 120 * mib);
    placement_outputs out;

    ASSERT_EQ(out.place(), EFI_SUCCESS);

    EXPECT_EQ(out.reserve_addr, b + 0x3000);
    EXPECT_EQ(out.reserve_size, c.kept);
    EXPECT_EQ(out.image_addr, b + 0x8000);
    EXPECT_LE(UINT64{out.image_addr} + c.inflated + c.bss,
              UINT64{out.reserve_addr} + out.reserve_size);
    expect_only_the_kept_range(out);
    // The same pages given back as for any kernel that fits.
    EXPECT_EQ(freed, (std::vector<freed_range>{{b, 3}, {out.reserve_addr + c.kept, 509}}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementGrowth,
    ::testing::Values(growth_case{"small_kernel", 0x800000, 0x10000, 32 * mib},
                      growth_case{"exactly_filling_the_kept_range", 0x1ffb000, 0, 32 * mib},
                      growth_case{"exactly_filling_it_with_its_bss", 0x1000000, 0xffb000, 32 * mib},
                      growth_case{"one_byte_more", 0x1ffb000, 1, 34 * mib},
                      growth_case{"its_bss_pushing_it_over", 0x1000000, 0x1000000, 34 * mib},
                      growth_case{"a_100_mib_kernel", 100 * mib, 0, 102 * mib}),
    [](const auto& info) { return std::string(info.param.name); });

struct failure_case {
    const char* name;
    UINT32 inflated;
    UINT32 bss;
    std::vector<UINT64> regions; // sizes of separate conventional regions
    EFI_STATUS expected;
    bool asks_firmware; // reads the memory map at all
};

void PrintTo(const failure_case& c, std::ostream* os) {
    *os << c.name;
}

class PlacementFailure : public Placement, public ::testing::WithParamInterface<failure_case> {};

TEST_P(PlacementFailure, ReportsAndHoldsNothing) {
    const failure_case& c = GetParam();
    test_kernel = {c.inflated, c.bss};
    UINT64 offset = 0;
    for (UINT64 size : c.regions) {
        fw.memory().add_memory(offset, size);
        offset += size + mib;
    }
    placement_outputs out;

    EXPECT_EQ(out.place(), c.expected);

    EXPECT_TRUE(out.untouched_all());
    EXPECT_EQ(fw.calls_of("GetMemoryMap") != 0, c.asks_firmware);
    EXPECT_EQ(fw.console().text(),
              u"EFI stub: ERROR: Unable to allocate memory for uncompressed kernel.\r\n");
    EXPECT_TRUE(fw.nothing_outstanding());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementFailure,
    ::testing::Values(
        failure_case{
            "no_stretch_of_34_mib", 0x800000, 0, {16 * mib, 33 * mib}, EFI_NOT_FOUND, true},
        failure_case{
            "no_stretch_for_a_grown_kernel", 100 * mib, 0, {80 * mib}, EFI_NOT_FOUND, true},
        // Its size and bss pass 4 GiB: no 32-bit range could hold it.
        failure_case{"a_kernel_larger_than_32_bits",
                     0xffffffff,
                     0xffffffff,
                     {64 * mib},
                     EFI_OUT_OF_RESOURCES,
                     false}),
    [](const auto& info) { return std::string(info.param.name); });

// Each firmware call of a placement whose base moves up (so it prints) failed in turn: a
// failed allocation or map read leaves nothing held and the outputs alone; a failed release
// only leaves that memory allocated; a failed console write changes nothing.
TEST(PlacementReplay, EveryFailedCallLeavesOnlyWhatItCouldNotRelease) {
    test_kernel = {0x800000, 0x10000};
    pelko::testing::fail_each_call([](firmware_double& fw, const failed_call* failure) {
        fw.memory().add_memory(b_offset + 0x4000, 40 * mib);
        placement_outputs out;
        const status s = out.place();

        const std::string name = failure != nullptr ? failure->name : "";
        if (name == "AllocatePool" || name == "GetMemoryMap" || name == "AllocatePages") {
            EXPECT_TRUE(s.is_error());
            EXPECT_TRUE(out.untouched_all());
            EXPECT_TRUE(fw.nothing_outstanding());
            return;
        }
        ASSERT_EQ(s, EFI_SUCCESS);
        EXPECT_EQ(out.reserve_size, 32 * mib);
        const auto held = fw.memory().allocated_pages();
        const UINT64 pages = std::accumulate(held.begin(), held.end(), UINT64{0},
                                             [](UINT64 n, const auto& r) { return n + r.pages; });
        if (name == "FreePages") {
            // 511 pages below the kept range, 1 above: the release that failed keeps its.
            EXPECT_EQ(pages, 0x2000u + (failure->occurrence == 1 ? 511 : 1));
        } else {
            EXPECT_EQ(pages, 0x2000u);
        }
        EXPECT_EQ(fw.memory().pool().size(), name == "FreePool" ? 1u : 0u);
    });
}

} // namespace
