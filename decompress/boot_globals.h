// The decompression side's variables. They live in bss, so they are 0 until written, and
// the decompression code reaches them only through rebase_table (rebase_table.h); these
// declarations exist for the boot head's table and for tests that fill their own table.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Hidden, so code that names them directly reaches them relative to the program counter.
#define PELKO_BOOT_GLOBAL __attribute__((visibility("hidden")))

// Boot heap bounds [heap_start, heap_end) and its next free byte (0: nothing handed out yet).
extern uintptr_t heap_start PELKO_BOOT_GLOBAL;
extern uintptr_t heap_end PELKO_BOOT_GLOBAL;
extern uintptr_t heap_next PELKO_BOOT_GLOBAL;
// Blocks handed out and not yet released.
extern int32_t heap_live_count PELKO_BOOT_GLOBAL;
// Copies of decompress_image's arguments; nothing reads them back.
extern uintptr_t stored_kernel_address PELKO_BOOT_GLOBAL;
extern uint32_t machine_number PELKO_BOOT_GLOBAL;
// The decoder's CRC-32 lookup table, filled by xz_crc32_init.
extern uint32_t crc32_table[256] PELKO_BOOT_GLOBAL;

#ifdef __cplusplus
}
#endif
