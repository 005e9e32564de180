// In an object of its own, so a decoder test that brings its own table can still link the
// boot heap.
#include "boot_globals.h"

extern "C" {
[[gnu::used]] uint32_t crc32_table[256];
}
