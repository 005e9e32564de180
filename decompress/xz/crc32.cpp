#include "crc32.h"

#include "rebase_table.h"
#include "xz/xz.h"

namespace pelko::xz {

namespace {

constexpr uint32_t polynomial = 0xEDB88320u; // reflected: bit 31 is x^0

// Below this many bytes one chain of lookups is as fast as four and needs no combining.
constexpr size_t lanes_from = 4096;

// a * b modulo the CRC polynomial, both reflected.
constexpr uint32_t multiply_modulo(uint32_t a, uint32_t b) {
    uint32_t product = 0;
    for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
        if (a & m) {
            product ^= b;
        }
        b = (b & 1) ? (b >> 1) ^ polynomial : b >> 1;
    }
    return product;
}

// x^(2^k) modulo the polynomial for k = 0..31; x^(2^32) is x again, as the order of x
// divides 2^32 - 1.
struct power_table {
    uint32_t power[32];
};

constexpr power_table make_powers() {
    power_table t{};
    t.power[0] = 1u << 30; // x^1
    for (unsigned k = 1; k < 32; ++k) {
        t.power[k] = multiply_modulo(t.power[k - 1], t.power[k - 1]);
    }
    return t;
}

constexpr power_table powers = make_powers();

// x^(8 * count): what appending count bytes does to a CRC.
uint32_t shift_for_bytes(size_t count) {
    uint32_t p = 1u << 31; // x^0
    for (unsigned k = 3; count != 0; count >>= 1, ++k) {
        if (count & 1) {
            p = multiply_modulo(powers.power[k & 31], p);
        }
    }
    return p;
}

// The CRC of A followed by B from the CRCs of A and B and the length of B.
uint32_t combine(uint32_t crc_a, uint32_t crc_b, size_t size_b) {
    return multiply_modulo(shift_for_bytes(size_b), crc_a) ^ crc_b;
}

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
    if (size < lanes_from) {
        uint32_t c = ~crc;
        for (size_t i = 0; i < size; ++i) {
            c = step(table, c, data[i]);
        }
        return ~c;
    }
    // Each byte's lookup waits for the one before, so one chain leaves the processor idle
    // between lookups. Four quarters run as four independent chains, joined afterwards.
    const size_t quarter = size >> 2;
    const uint8_t* const lane1 = data + quarter;
    const uint8_t* const lane2 = lane1 + quarter;
    const uint8_t* const lane3 = lane2 + quarter;
    uint32_t c0 = ~crc;
    uint32_t c1 = ~0u;
    uint32_t c2 = ~0u;
    uint32_t c3 = ~0u;
    for (size_t i = 0; i < quarter; ++i) {
        c0 = step(table, c0, data[i]);
        c1 = step(table, c1, lane1[i]);
        c2 = step(table, c2, lane2[i]);
        c3 = step(table, c3, lane3[i]);
    }
    const size_t last = size - 3 * quarter;
    for (size_t i = quarter; i < last; ++i) {
        c3 = step(table, c3, lane3[i]);
    }
    uint32_t result = combine(~c0, ~c1, quarter);
    result = combine(result, ~c2, quarter);
    return combine(result, ~c3, last);
}

void crc32_fill_slices(crc32_slices& t) {
    fill_byte_table(t.slice[0]);
    for (unsigned k = 1; k < 4; ++k) {
        for (uint32_t n = 0; n < 256; ++n) {
            const uint32_t before = t.slice[k - 1][n];
            t.slice[k][n] = (before >> 8) ^ t.slice[0][before & 0xff];
        }
    }
}

uint32_t crc32_update_sliced(const crc32_slices& t, uint32_t crc, const uint8_t* data,
                             size_t size) {
    uint32_t c = ~crc;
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
