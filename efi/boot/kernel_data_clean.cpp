/*
 * Works in two steps around the exit: find_published_tables notes addresses and lengths, and
 * clean_kernel_inputs later cleans those ranges together with the ones the final map gives. The
 * helpers narrow 64-bit ranges to the inclusive 32-bit bounds the cache routine takes.
 */
#include "kernel_data_clean.h"

#include "configuration_table.h"
#include "cpu_registers.h"
#include "framebuffer_table.h"
#include "memory_map.h"
#include "memory_reservation.h"
#include "page_count.h"
#include "platform_check.h"
#include "random_seed.h"
#include "system_table.h"
#include "tpm_event_log.h"

namespace pelko::efi {
namespace {

constexpr UINT64 last_32bit_address = 0xffffffff;

void add(published_tables& tables, const void* start, UINT64 size) {
    // A table that was not found is null and takes no slot. The seven calls below can just fill
    // the array; a further one would be dropped silently unless capacity grows.
    if (start != nullptr && tables.count < published_tables::capacity) {
        tables.ranges[tables.count++] = {reinterpret_cast<UINTN>(start), size};
    }
}

void clean(UINT64 start, UINT64 size) {
    // Size 0 has to leave here: its last byte would lie below start, which the wrap test would
    // turn into a clean up to 4 GiB.
    if (size == 0 || start > last_32bit_address) {
        return;
    }
    UINT64 last = start + size - 1;
    // For example, start 0xfffff000 with size 0x2000 gives last 0x100000fff, which is cut to
    // 0xffffffff. The second test catches a sum that wrapped past 2^64.
    if (last > last_32bit_address || last < start) {
        last = last_32bit_address;
    }
    clean_data_cache_to_poc(static_cast<UINTN>(start), static_cast<UINTN>(last));
}

// A region's bytes; one of 4 GiB or more only needs to reach the end of the 32-bit space.
UINT64 region_bytes(UINT64 pages) {
    // Capping before the shift matters: with 4 KiB pages, a count of 2^52 would shift to 0 and the
    // region would be skipped.
    constexpr UINT64 pages_to_4g = UINT64{1} << (32 - page_shift);
    return (pages < pages_to_4g ? pages : pages_to_4g) << page_shift;
}

bool is_io(UINT32 type) {
    return type == EfiMemoryMappedIO || type == EfiMemoryMappedIOPortSpace;
}

} // namespace

published_tables find_published_tables() {
    published_tables tables{};
    add(tables, system_table, sizeof(EFI_SYSTEM_TABLE));
    add(tables, system_table->ConfigurationTable,
        UINT64{system_table->NumberOfTableEntries} * sizeof(EFI_CONFIGURATION_TABLE));
    add(tables, find_configuration_table(processor_state_table_guid),
        sizeof(processor_state_record));
    add(tables, find_configuration_table(memory_reservation_table_guid),
        sizeof(reservation_list_head));
    add(tables, find_configuration_table(framebuffer_table_guid), sizeof(framebuffer_table));
    if (const auto* seed =
            static_cast<const seed_record*>(find_configuration_table(seed_table_guid))) {
        // The record's own length field gives the bytes behind its fixed part; widening first
        // keeps the sum from wrapping in 32 bits.
        add(tables, seed, sizeof(seed_record) + UINT64{seed->seed_length});
    }
    if (const auto* log = static_cast<const tpm_event_log_record*>(
            find_configuration_table(event_log_table_guid))) {
        add(tables, log,
            sizeof(tpm_event_log_record) + UINT64{log->log_size} + tpm_event_log_record_tail);
    }
    return tables;
}

void clean_kernel_inputs(const published_tables& tables, const final_memory_map& map,
                         memory_range initrd) {
    for (UINTN i = 0; i < tables.count; ++i) {
        clean(tables.ranges[i].start, tables.ranges[i].size);
    }
    clean(reinterpret_cast<UINTN>(map.map), map.map_size);
    clean(reinterpret_cast<UINTN>(map.runtime_descriptors),
          UINT64{static_cast<UINT32>(map.runtime_descriptor_count)} * map.entry_size);
    clean(initrd.start, initrd.size);
    // Steps by the firmware's entry_size, which may be larger than the descriptor structure.
    for (const EFI_MEMORY_DESCRIPTOR& d : memory_map_view(map.map, map.map_size, map.entry_size)) {
        if ((d.Attribute & EFI_MEMORY_RUNTIME) != 0 && !is_io(d.Type)) {
            clean(d.PhysicalStart, region_bytes(d.NumberOfPages));
        }
    }
}

} // namespace pelko::efi
