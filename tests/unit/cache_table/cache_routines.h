// The cache and MMU routines as the image assembles them, called from the tests. They keep
// the boot head's register contract, so the tests reach them through small assembly
// helpers or, for the table's slots, only by address.
#pragma once

#include <cstdint>

extern "C" {
// Calls a routine as the dispatch would: in = {kernel_address (r4), r0, r1, MIDR (r9)}; r4-r8
// as the routine left them are stored in kept[].
void call_cache_routine(void (*routine)(), const uint32_t in[4], uint32_t kept[5]);
extern const uint32_t cpu_cache_ops_table[];
extern const uint32_t cpu_cache_ops_table_end[];
void turn_caches_on();
void turn_caches_off();
void clean_caches_range();
void turn_caches_on_vmsa4();
void turn_caches_on_vmsa6();
void turn_caches_on_vmsa7();
void turn_caches_on_fa526();
void turn_caches_on_arm740t();
void turn_caches_on_arm940t();
void turn_caches_off_vmsa4();
void turn_caches_off_vmsa7();
void turn_caches_off_arm740t();
void turn_caches_off_arm940t();
void clean_caches_vmsa4();
void clean_caches_v5tej();
void clean_caches_v6();
void clean_caches_v7();
void clean_caches_fa526();
void clean_caches_arm740t();
void clean_caches_arm940t();
}
