#include "boot_heap.h"
#include "boot_state.h"

#include <gtest/gtest.h>

namespace {

using pelko::testing::reset_boot_state;

uintptr_t address(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Bounds are set as numbers: the heap never touches the memory it hands out.
class BootHeap : public ::testing::Test {
  protected:
    static constexpr uintptr_t start = 0x40001000;
    void SetUp() override { reset_boot_state(start, start + 64); }
};

TEST_F(BootHeap, FirstBlockAfterSetUpOrResetStartsAtHeapStartRoundedUp) {
    reset_boot_state(start + 1, start + 64);
    void* first = boot_heap_alloc(5);
    EXPECT_EQ(address(first), start + 4);
    EXPECT_EQ(address(boot_heap_alloc(1)), start + 12);
    boot_heap_release(first);
    boot_heap_release(first);
    EXPECT_EQ(heap_next, start + 1);
    EXPECT_EQ(address(boot_heap_alloc(1)), start + 4);
}

TEST_F(BootHeap, BlockEndingExactlyAtHeapEndIsRefusedOneByteLessIsNot) {
    EXPECT_EQ(boot_heap_alloc(64), nullptr);
    EXPECT_EQ(heap_live_count, 0);
    // The refused request leaves the heap exhausted: even an empty block fails now.
    EXPECT_EQ(boot_heap_alloc(0), nullptr);

    reset_boot_state(start, start + 64);
    EXPECT_EQ(address(boot_heap_alloc(63)), start);
    EXPECT_EQ(heap_live_count, 1);
}

TEST_F(BootHeap, EmptyBlockIsTheRoundedPositionAndCountsAsLive) {
    boot_heap_alloc(3);
    EXPECT_EQ(address(boot_heap_alloc(0)), start + 4);
    EXPECT_EQ(heap_live_count, 2);
}

TEST_F(BootHeap, NegativeSizeChangesNothing) {
    boot_heap_alloc(6);
    const uintptr_t next = heap_next;
    EXPECT_EQ(boot_heap_alloc(-1), nullptr);
    EXPECT_EQ(boot_heap_alloc(INT32_MIN), nullptr);
    EXPECT_EQ(heap_next, next);
    EXPECT_EQ(heap_live_count, 1);
}

// How the decoder's setup fails when its third block does not fit: it releases the two it
// got, and the heap must be whole again although the refused request ran past heap_end.
TEST_F(BootHeap, ReleasingTheLastLiveBlockResetsEvenAfterARefusal) {
    void* a = boot_heap_alloc(16);
    void* b = boot_heap_alloc(16);
    EXPECT_EQ(boot_heap_alloc(100), nullptr);
    EXPECT_GT(heap_next, heap_end);
    boot_heap_release(b);
    EXPECT_GT(heap_next, heap_end);
    boot_heap_release(a);
    EXPECT_EQ(heap_live_count, 0);
    EXPECT_EQ(heap_next, start);
    EXPECT_EQ(address(boot_heap_alloc(60)), start);
}

// A heap at the very top of the address space: a sum that wraps would otherwise land below
// heap_end and hand out memory at address 0 and upward.
TEST_F(BootHeap, RequestPastTheTopOfTheAddressSpaceIsRefusedAndStaysRefused) {
    struct wrap_case {
        uintptr_t heap_first;
        int32_t size;
    };
    const wrap_case cases[] = {
        {UINTPTR_MAX - 15, 32},        // the block's end wraps
        {UINTPTR_MAX - 15, INT32_MAX}, // the largest request
        {UINTPTR_MAX - 1, 0},          // rounding the start up to 4 wraps
    };
    for (const wrap_case& c : cases) {
        SCOPED_TRACE(c.heap_first);
        reset_boot_state(c.heap_first, UINTPTR_MAX);
        EXPECT_EQ(boot_heap_alloc(c.size), nullptr);
        EXPECT_EQ(heap_live_count, 0);
        EXPECT_EQ(boot_heap_alloc(0), nullptr);
        EXPECT_EQ(boot_heap_alloc(4), nullptr);
    }
}

} // namespace
