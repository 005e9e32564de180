// CRC-32 of the .xz format (reflected, polynomial 0xEDB88320). A byte at a time over the
// table that xz_crc32_init fills, for the headers and the index: that table is reached
// through the rebase table, so the caller fetches it once and hands it in. A word at a time
// over four tables of the decoder's own, for the blocks' data.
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

// slice[0] is the byte table; slice[k][n] is what byte n does to a CRC when k more bytes
// follow it, so the four bytes of a word take four independent lookups.
struct crc32_slices {
    uint32_t slice[4][256];
};

void crc32_fill_slices(crc32_slices& t);

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "a word's first byte is its low byte, as the CRC takes the bytes in order");

// The four tables' addresses, each held in a register of its own: left as offsets from one
// base, the compiler adds the offset to every index, three instructions more a word.
struct crc32_slice_bases {
    const uint32_t* slice[4];

    explicit crc32_slice_bases(const crc32_slices& t) {
        for (unsigned k = 0; k < 4; ++k) {
            slice[k] = t.slice[k];
            asm("" : "+r"(slice[k])); // hides that the four differ by a constant
        }
    }
};

// One little-endian word's step of the CRC register c (the inverted CRC of what came
// before).
inline uint32_t crc32_word(const crc32_slice_bases& t, uint32_t c, uint32_t word) {
    c ^= word;
    return t.slice[3][c & 0xff] ^ t.slice[2][(c >> 8) & 0xff] ^ t.slice[1][(c >> 16) & 0xff] ^
           t.slice[0][c >> 24];
}

// Continues a CRC-32 over [data, data + size), a word at a time from its first aligned word.
uint32_t crc32_update_sliced(const crc32_slices& t, uint32_t crc, const uint8_t* data, size_t size);

} // namespace pelko::xz
