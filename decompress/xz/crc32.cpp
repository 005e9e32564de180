/*
 * Builds the CRC-32 lookup tables and runs data through them, a byte or a word at a time. The byte
 * table behind the rebase table has to be filled by xz_crc32_init before crc32_update uses it,
 * while crc32_fill_slices fills the caller's own four tables. Both update routines invert the CRC
 * on entry and on return, so a result can be passed back in to continue over the next bytes.
 */
#include "crc32.h"

#include "rebase_table.h"
#include "xz/xz.h"

namespace pelko::xz {

namespace {

constexpr uint32_t polynomial = 0xEDB88320u; // reflected: bit 31 is x^0

// What each byte value does to the CRC register: the table of a byte at a time.
void fill_byte_table(uint32_t* table) {
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t crc = n;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1) ? polynomial : 0u);
        }
        table[n] = crc;
    }
}

inline uint32_t step(const uint32_t* table, uint32_t c, uint8_t byte) {
    return table[(c ^ byte) & 0xff] ^ (c >> 8);
}

} // namespace

const uint32_t* crc32_table_address() {
    return rebase::address_of<uint32_t>(rebase::slot::crc32_table);
}

uint32_t crc32_update(const uint32_t* table, uint32_t crc, const uint8_t* data, size_t size) {
    uint32_t c = ~crc;
    for (size_t i = 0; i < size; ++i) {
        c = step(table, c, data[i]);
    }
    return ~c;
}

void crc32_fill_slices(crc32_slices& t) {
    fill_byte_table(t.slice[0]);
    for (unsigned k = 1; k < 4; ++k) {
        for (uint32_t n = 0; n < 256; ++n) {
            const uint32_t before = t.slice[k - 1][n];
            // Pushes the previous table's entry through one more zero byte, so table k accounts
            // for k bytes that follow.
            t.slice[k][n] = (before >> 8) ^ t.slice[0][before & 0xff];
        }
    }
}

uint32_t crc32_update_sliced(const crc32_slices& t, uint32_t crc, const uint8_t* data,
                             size_t size) {
    uint32_t c = ~crc;
    // Takes at most three bytes singly to reach alignment; a very short run can end here.
    for (; size != 0 && (reinterpret_cast<uintptr_t>(data) & 3) != 0; --size) {
        c = step(t.slice[0], c, *data++);
    }
    // Aligned, so each word is one load; the type may alias the bytes it reads.
    using word = uint32_t __attribute__((may_alias));
    const auto* words = reinterpret_cast<const word*>(__builtin_assume_aligned(data, 4));
    const crc32_slice_bases slices(t);
    for (size_t i = 0; i < size >> 2; ++i) {
        c = crc32_word(slices, c, words[i]);
    }
    data += size & ~size_t{3};
    for (size &= 3; size != 0; --size) {
        c = step(t.slice[0], c, *data++);
    }
    return ~c;
}

} // namespace pelko::xz

extern "C" void xz_crc32_init(void) {
    pelko::xz::fill_byte_table(
        pelko::rebase::address_of<uint32_t>(pelko::rebase::slot::crc32_table));
}
