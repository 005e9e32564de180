// One UTF-8 character of the console conversion: strict decoding, where anything that is
// not a complete, shortest-form, non-surrogate sequence is left to the caller as one byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace pelko::console {

struct decoded_character {
    uint32_t code_point;
    size_t length; // bytes consumed: 1 for a byte taken as its own value
};

// Lowest code point each sequence length may encode; anything below is an over-long form.
constexpr uint32_t shortest_form_start[5] = {0, 0, 0x80, 0x800, 0x10000};

constexpr unsigned leading_ones(uint8_t b) {
    unsigned m = 0;
    while (m < 8 && (b & (0x80u >> m)) != 0) {
        ++m;
    }
    return m;
}

// Reads at most up to the text's NUL: a NUL is no continuation byte, so the check of each
// following byte stops before anything beyond it is read.
constexpr decoded_character decode_utf8(const uint8_t* s) {
    const uint8_t lead = s[0];
    const unsigned m = leading_ones(lead);
    const decoded_character as_byte{lead, 1};
    if (m < 2 || m > 4) {
        return as_byte;
    }
    uint32_t cp = lead & ((1u << (7 - m)) - 1);
    for (unsigned i = 1; i < m; ++i) {
        if ((s[i] & 0xc0) != 0x80) {
            return as_byte;
        }
        cp = (cp << 6) | (s[i] & 0x3fu);
    }
    const bool surrogate = cp >= 0xd800 && cp <= 0xdfff;
    if (cp >= 0x110000 || surrogate || cp < shortest_form_start[m]) {
        return as_byte;
    }
    return {cp, m};
}

} // namespace pelko::console
