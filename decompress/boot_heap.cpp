#include "boot_heap.h"

#include "rebase_table.h"

using pelko::rebase::address_of;
using pelko::rebase::slot;

namespace {

constexpr uintptr_t block_alignment = 4;
// Where heap_next goes when a request would run past the top of the address space: at or
// beyond every possible heap_end, so this and every later request fail until the heap resets.
constexpr uintptr_t past_every_heap = UINTPTR_MAX;

// The end of a block placed at block, or past_every_heap when the block or its end lies
// beyond the top of the address space.
uintptr_t block_end(uintptr_t from, uintptr_t block, int32_t size) {
    uintptr_t end = 0;
    if (block < from || __builtin_add_overflow(block, static_cast<uintptr_t>(size), &end)) {
        return past_every_heap;
    }
    return end;
}

} // namespace

// Blocks are never freed one by one: the heap goes back to its start only when the last live
// block is released, which is how the decoder uses it (it releases everything at its end).
extern "C" void* boot_heap_alloc(int32_t size) {
    if (size < 0) {
        return nullptr;
    }
    uintptr_t& next = *address_of<uintptr_t>(slot::heap_next);
    const uintptr_t start = *address_of<uintptr_t>(slot::heap_start);
    const uintptr_t from = next != 0 ? next : start;
    const uintptr_t block = (from + (block_alignment - 1)) & ~(block_alignment - 1);
    // Stored before the test: a refused request leaves the heap exhausted.
    next = block_end(from, block, size);
    if (next >= *address_of<uintptr_t>(slot::heap_end)) {
        return nullptr;
    }
    *address_of<int32_t>(slot::heap_live_count) += 1;
    return reinterpret_cast<void*>(block);
}

extern "C" void boot_heap_release(void*) {
    int32_t& live = *address_of<int32_t>(slot::heap_live_count);
    live -= 1;
    if (live == 0) {
        *address_of<uintptr_t>(slot::heap_next) = *address_of<uintptr_t>(slot::heap_start);
    }
}
