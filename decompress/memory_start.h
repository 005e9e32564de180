// Confirms or corrects the boot head's estimate of where RAM starts against the memory
// nodes of the device tree the boot loader passed. It runs before the head has rebased its
// address table and cleared bss: it uses only its stack, the primitives and libfdt.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// candidate: the head's running address with its low 27 bits cleared. tree: the boot
// loader's r2 (a flattened device tree, another boot-data list, or 0). Returns the RAM
// start: the candidate when a memory range of the tree holds it or the tree gives nothing
// usable, else the lowest memory base rounded up to 2 MiB. Never fails.
uint32_t validate_memory_start(uint32_t candidate, const void* tree);

#ifdef __cplusplus
}
#endif
