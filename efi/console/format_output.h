// The engine's internal pieces: the output position with its store rules, a parsed
// directive, and the conversions that the main loop in format_engine.cpp dispatches to.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace pelko::efi::format_detail {

// pos counts every byte the complete output needs, also those that no longer fit, so the
// result tells the caller how large the buffer should have been.
struct output {
    char* buf;
    size_t size;
    size_t pos;

    void put(char c) {
        if (pos < size) {
            buf[pos] = c;
        }
        ++pos;
    }

    // A character of several bytes is stored only when it and the final NUL both fit;
    // otherwise a 0 stands at its first position, so the buffer never ends in half a
    // character. It is counted in full either way.
    void put_whole(const char* bytes, size_t n) {
        if (pos + n < size) {
            for (size_t i = 0; i < n; ++i) {
                buf[pos + i] = bytes[i];
            }
        } else if (pos < size) {
            buf[pos] = 0;
        }
        pos += n;
    }

    void spaces(int64_t n) {
        for (; n > 0; --n) {
            put(' ');
        }
    }
};

namespace flag {
inline constexpr unsigned zero_pad = 0x01;
inline constexpr unsigned plus = 0x02;
inline constexpr unsigned space = 0x04;
inline constexpr unsigned left = 0x08;
inline constexpr unsigned alternate = 0x10;
// Set by the conversion character rather than written in the directive.
inline constexpr unsigned is_signed = 0x20;
inline constexpr unsigned lower_case = 0x40;
inline constexpr unsigned wide = 0x80;
} // namespace flag

enum class length : uint8_t { none, h, hh, l, ll };

struct directive {
    unsigned flags = 0;
    int width = 0;
    int precision = -1; // -1: absent
    length size = length::none;
    char conversion = 0;

    bool has(unsigned f) const { return (flags & f) != 0; }
};

// Spaces around a field of count bytes that also carries extra columns of sign and prefix.
inline int64_t field_pad(const directive& d, int64_t count, int extra) {
    return static_cast<int64_t>(d.width) - count - extra;
}

// d, i, o, u, x, X and p. For d and i, value is the signed value extended to 64 bits.
void emit_integer(output& out, const directive& d, uint64_t value);

// ls and lc: the UTF-16 units up to a 0 unit, as UTF-8 of at most limit bytes.
void emit_utf16(output& out, const directive& d, const char16_t* units, uint32_t limit);

// s, c and the stand-in for a NULL string: count bytes copied as they are.
void emit_bytes(output& out, const directive& d, const char* bytes, size_t count);

} // namespace pelko::efi::format_detail
