#include "arena_boot_heap.h"

#include "boot_heap.h"
#include "rebase_table.h"

#include <stddef.h>

namespace {

uint32_t crc_table[256];
alignas(16) unsigned char arena[64 * 1024];
size_t arena_next = 0;
int arena_live = 0;

} // namespace

uintptr_t rebase_table[REBASE_TABLE_WORDS] = {};

// The boot heap's rules: a bump allocator that starts over when the last block is released.
extern "C" void* boot_heap_alloc(int32_t size) {
    const size_t start = (arena_next + 7) & ~size_t{7};
    if (size < 0 || start + static_cast<size_t>(size) > sizeof(arena)) {
        return nullptr;
    }
    arena_next = start + static_cast<size_t>(size);
    ++arena_live;
    return arena + start;
}

extern "C" void boot_heap_release(void*) {
    if (--arena_live == 0) {
        arena_next = 0;
    }
}

namespace pelko::testing {

void use_own_crc32_table() {
    rebase_table[static_cast<uint32_t>(pelko::rebase::slot::crc32_table)] =
        reinterpret_cast<uintptr_t>(crc_table);
}

int arena_live_blocks() {
    return arena_live;
}

} // namespace pelko::testing
