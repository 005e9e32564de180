// CRC-32 of the .xz format (reflected, polynomial 0xEDB88320) over the table that
// xz_crc32_init fills. The table is reached through the rebase table, so the caller fetches
// it once and hands it in.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace pelko::xz {

const uint32_t* crc32_table_address();

// Continues a CRC-32 over [data, data + size); start from 0.
uint32_t crc32_update(const uint32_t* table, uint32_t crc, const uint8_t* data, size_t size);

inline uint32_t crc32(const uint32_t* table, const uint8_t* data, size_t size) {
    return crc32_update(table, 0, data, size);
}

} // namespace pelko::xz
