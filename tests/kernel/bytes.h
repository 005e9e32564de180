/* Byte-wise reads of little- and big-endian fields: firmware records and device trees are
 * read at any alignment, and ARMv4 has no unaligned loads. */
#ifndef BYTES_H
#define BYTES_H

#include <stdint.h>

static inline uint32_t le32(const uint8_t* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static inline uint64_t le64(const uint8_t* p) {
    return (uint64_t)le32(p) | (uint64_t)le32(p + 4) << 32;
}

static inline uint32_t be32(const uint8_t* p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

static inline uint64_t be64(const uint8_t* p) {
    return (uint64_t)be32(p) << 32 | be32(p + 4);
}

static inline const uint8_t* at(uint32_t address) {
    return (const uint8_t*)(uintptr_t)address;
}

/* CRC-32 as zlib computes it (reflected, polynomial 0xedb88320), bit by bit: no table. */
static inline uint32_t crc32_bytes(const uint8_t* p, uint32_t count) {
    uint32_t crc = 0xffffffffu;
    for (uint32_t i = 0; i < count; ++i) {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1)));
        }
    }
    return ~crc;
}

#endif
