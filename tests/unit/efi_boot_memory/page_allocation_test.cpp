// Pages below a ceiling, their release by size, and the guard that owns a range, on the
// firmware double's memory.
#include "firmware_double.h"
#include "page_allocation.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

using pelko::efi::allocate_pages_below;
using pelko::efi::free_page_range;
using pelko::efi::owned_pages;
using pelko::efi::status;
using pelko::testing::firmware_double;

constexpr UINTN untouched = 0xdead0000;

// What AllocatePages was asked for.
struct page_request {
    EFI_ALLOCATE_TYPE type;
    EFI_MEMORY_TYPE memory_type;
    UINTN pages;
    // The value in *memory on entry, which for AllocateMaxAddress is the highest address the pages
    // may reach.
    EFI_PHYSICAL_ADDRESS limit;
};

TEST(AllocatePagesBelow, AsksForWholePagesEndingAtOrBelowTheCeiling) {
    struct request_case {
        UINTN size;
        UINTN max;
        UINTN pages;
        EFI_PHYSICAL_ADDRESS limit;
    };
    // The limit is the last byte of the last page that lies wholly at or below max. With max
    // 0x40000800 the page at 0x40000000 would run to 0x40000fff, so the limit drops to 0x3fffffff;
    // with max 0x40000fff that page just fits. Sizes round up: 4097 bytes are 2 pages.
    const request_case cases[] = {
        {0x200000, 0xffffffff, 0x200, 0xffffffff},     // the whole 32-bit space
        {1, 0x40000800, 1, 0x3fffffff},                // 2048 above a page boundary: below it
        {4096, 0x40000000, 1, 0x3fffffff},             // a max on a boundary: the pages end below
        {4097, 0x40000fff, 2, 0x40000fff},             // the last byte of a page: that page too
        {0xfffff000, 0xffffffff, 0xfffff, 0xffffffff}, // the largest size
    };
    for (const request_case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "size 0x" << c.size << " max 0x" << c.max);
        firmware_double fw;
        std::vector<page_request> requests;
        // Replaces the double's allocator, so no pages are really taken and none need to be freed.
        fw.on<&EFI_BOOT_SERVICES::AllocatePages>([&](EFI_ALLOCATE_TYPE type,
                                                     EFI_MEMORY_TYPE memory_type, UINTN pages,
                                                     EFI_PHYSICAL_ADDRESS* memory) -> EFI_STATUS {
            // Must come before the next statement, which overwrites the limit with the address
            // granted.
            requests.push_back({type, memory_type, pages, *memory});
            *memory = 0x7000;
            return EFI_SUCCESS;
        });
        UINTN addr = untouched;

        EXPECT_EQ(allocate_pages_below(c.size, &addr, c.max), EFI_SUCCESS);

        // One request per call, and a guard for the indexing below.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].type, AllocateMaxAddress);
        EXPECT_EQ(requests[0].memory_type, EfiLoaderData);
        EXPECT_EQ(requests[0].pages, c.pages);
        EXPECT_EQ(requests[0].limit, c.limit);
        // The address the firmware chose is passed on unchanged.
        EXPECT_EQ(addr, 0x7000u);
    }
}

TEST(AllocatePagesBelow, TakesRealPagesUnderTheCeilingAndGivesThemBack) {
    firmware_double fw;
    const UINT64 ram = fw.memory().add_memory(0, 8 << 20);
    // Lies 2048 bytes into the page at ram + 4 MiB. That page does not fit below it, so the range
    // has to end at ram + 4 MiB or lower.
    const UINTN max = static_cast<UINTN>(ram + (4 << 20) + 0x800);
    UINTN addr = untouched;

    ASSERT_EQ(allocate_pages_below(0x3000, &addr, max), EFI_SUCCESS);

    EXPECT_LE(addr + 0x3000, ram + (4 << 20));
    const auto held = fw.memory().allocated_pages();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].start, addr);
    EXPECT_EQ(held[0].pages, 3u);
    EXPECT_EQ(held[0].type, EfiLoaderData);
    // The size comes first and the address second; both are integers, so swapped arguments would
    // still compile.
    free_page_range(0x3000, addr);
    EXPECT_TRUE(fw.nothing_outstanding());
}

TEST(AllocatePagesBelow, FailuresLeaveTheAddressAlone) {
    struct failure_case {
        const char* name;
        UINTN size;
        EFI_STATUS injected; // EFI_SUCCESS: no failure injected
        EFI_STATUS expected;
        // 0 shows that the size was refused before the firmware was reached.
        std::size_t calls;
    };
    // Rounding 0xfffff001 up gives 0x100000000 bytes, one more than 32 bits can hold. 0xfffff000,
    // which the request test accepts, is therefore the largest size.
    const failure_case cases[] = {
        {"firmware has no room", 0x1000, EFI_OUT_OF_RESOURCES, EFI_OUT_OF_RESOURCES, 1},
        // Its 32-bit page count would be 0: refused before the firmware is asked.
        {"size above the largest range", 0xfffff001, EFI_SUCCESS, EFI_OUT_OF_RESOURCES, 0},
        {"largest UINTN", 0xffffffff, EFI_SUCCESS, EFI_OUT_OF_RESOURCES, 0},
    };
    for (const failure_case& c : cases) {
        SCOPED_TRACE(c.name);
        firmware_double fw;
        // There is room for the 0x1000 request, so its failure comes from the injected status.
        fw.memory().add_memory(0, 1 << 20);
        if (c.injected != EFI_SUCCESS) {
            fw.fail_call("AllocatePages", 1, c.injected);
        }
        UINTN addr = untouched;

        EXPECT_EQ(allocate_pages_below(c.size, &addr, 0xffffffff), c.expected);

        EXPECT_EQ(addr, untouched);
        // Separates the two sources of EFI_OUT_OF_RESOURCES, which the status alone cannot tell
        // apart.
        EXPECT_EQ(fw.calls_of("AllocatePages"), c.calls);
        EXPECT_TRUE(fw.nothing_outstanding());
    }
}

TEST(FreePageRange, ReleasesTheWholePagesOfTheSize) {
    struct release_case {
        UINTN size;
        std::size_t calls; // FreePages calls
        UINT64 pages_left; // of four pages allocated
    };
    // The size rounds up as in the allocation, so the same byte count releases what it obtained:
    // 4097 frees 2 of the 4 pages.
    const release_case cases[] = {
        {0, 0, 4},          // nothing, and no call
        {1, 1, 3},          // one page
        {4096, 1, 3},       // one page
        {4097, 1, 2},       // two pages
        {0xfffff001, 0, 4}, // no allocator hands out such a size: nothing
    };
    for (const release_case& c : cases) {
        SCOPED_TRACE(c.size);
        firmware_double fw;
        fw.memory().add_memory(0, 1 << 20);
        UINTN addr = 0;
        ASSERT_EQ(allocate_pages_below(0x4000, &addr, 0xffffffff), EFI_SUCCESS);

        free_page_range(c.size, addr);

        EXPECT_EQ(fw.calls_of("FreePages"), c.calls);
        const auto held = fw.memory().allocated_pages();
        // What is left is a single stretch, because pages are released from one end.
        ASSERT_EQ(held.size(), 1u);
        EXPECT_EQ(held[0].pages, c.pages_left);
        // The end has not moved, so the lowest pages were the ones freed. For 4097 the rest starts
        // at addr + 0x2000 and its two pages end at addr + 0x4000.
        EXPECT_EQ(held[0].start + held[0].pages * 4096, addr + 0x4000);
    }
}

TEST(OwnedPages, GivesTheRangeBackUnlessDisarmed) {
    firmware_double fw;
    fw.memory().add_memory(0, 4 << 20);
    UINTN kept = 0;
    {
        // Left armed, so its destructor frees the two pages at the end of the inner block.
        owned_pages released;
        ASSERT_EQ(released.allocate_below(0x2000, 0xffffffff), EFI_SUCCESS);
        owned_pages handed_on;
        ASSERT_EQ(handed_on.allocate_below(0x200000, 0xffffffff), EFI_SUCCESS);
        // Noted while the guard still owns the range; after disarm the test needs it to release
        // the pages itself.
        kept = handed_on.address();
        EXPECT_EQ(handed_on.size(), 0x200000u);
        // Gives up ownership without freeing, so the destructor leaves these pages allocated.
        handed_on.disarm();
        EXPECT_EQ(handed_on.size(), 0u);
    }
    const auto held = fw.memory().allocated_pages();
    ASSERT_EQ(held.size(), 1u);
    EXPECT_EQ(held[0].start, kept);
    // 0x200000 bytes are 0x200 pages. The 2-page range of the other guard is gone.
    EXPECT_EQ(held[0].pages, 0x200u);
    free_page_range(0x200000, kept);
    EXPECT_TRUE(fw.nothing_outstanding());
}

TEST(OwnedPages, MovesOwnershipAndHoldsNothingAfterAFailedAllocation) {
    firmware_double fw;
    fw.memory().add_memory(0, 4 << 20);
    {
        owned_pages first;
        ASSERT_EQ(first.allocate_below(0x1000, 0xffffffff), EFI_SUCCESS);
        // Both guards stay in scope to the end of the block, so a move that left the range in
        // first would free it twice.
        owned_pages second(std::move(first));
        EXPECT_EQ(first.size(), 0u);
        EXPECT_EQ(second.size(), 0x1000u);

        // A second allocation gives back what the guard held before it asks again.
        fw.fail_call("AllocatePages", 2, EFI_OUT_OF_RESOURCES);
        // The first request was the one made through first, so this is the second and it fails.
        EXPECT_EQ(second.allocate_below(0x1000, 0xffffffff), EFI_OUT_OF_RESOURCES);
        EXPECT_EQ(second.size(), 0u);
        // The guard is cleared and does not fall back to its old range, which has already been
        // given back.
        EXPECT_EQ(second.address(), 0u);
        EXPECT_TRUE(fw.memory().allocated_pages().empty());
    }
    // The one release is that of the original page, made inside the second allocate_below. Neither
    // destructor adds another.
    EXPECT_EQ(fw.calls_of("FreePages"), 1u);
    EXPECT_TRUE(fw.nothing_outstanding());
}

} // namespace
