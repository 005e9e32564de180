// The boot heap: a bump allocator over [heap_start, heap_end) with a count of live blocks.
// The payload decoder takes all of its working memory from here.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void* boot_heap_alloc(int32_t size);
void boot_heap_release(void* block);

#ifdef __cplusplus
}
#endif
