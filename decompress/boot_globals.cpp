// Only rebase_table refers to these by name, so they are kept even where nothing in the
// compiled code appears to use them.
#include "boot_globals.h"

extern "C" {
[[gnu::used]] uintptr_t heap_start;
[[gnu::used]] uintptr_t heap_end;
[[gnu::used]] uintptr_t heap_next;
[[gnu::used]] int32_t heap_live_count;
[[gnu::used]] uintptr_t stored_kernel_address;
[[gnu::used]] uint32_t machine_number;
}
