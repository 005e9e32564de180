#include "format_output.h"

namespace pelko::efi::format_detail {

namespace {

bool is_high_surrogate(uint32_t u) {
    return u >= 0xd800 && u <= 0xdbff;
}
bool is_low_surrogate(uint32_t u) {
    return u >= 0xdc00 && u <= 0xdfff;
}

constexpr uint32_t replacement_character = 0xfffd;

struct measured {
    uint32_t bytes; // UTF-8 bytes of the characters taken
    uint32_t units; // UTF-16 units they come from
};

// Takes whole characters while their UTF-8 fits in limit bytes. A high surrogate is looked
// at only with room for four bytes, paired or not, so the limit can never fall between the
// two halves of a pair.
measured measure(const char16_t* units, uint32_t limit) {
    measured m{0, 0};
    for (;;) {
        if (m.bytes >= limit) {
            break;
        }
        const uint32_t u = units[m.units];
        if (u == 0) {
            break;
        }
        uint32_t bytes = 3;
        uint32_t taken = 1;
        if (u <= 0x7f) {
            bytes = 1;
        } else if (u <= 0x7ff) {
            bytes = 2;
        } else if (is_high_surrogate(u)) {
            if (!(m.bytes + 3 < limit)) {
                break;
            }
            if (is_low_surrogate(units[m.units + 1])) {
                bytes = 4;
                taken = 2;
            }
        }
        if (bytes > limit - m.bytes) {
            break;
        }
        m.bytes += bytes;
        m.units += taken;
    }
    return m;
}

void put_code_point(output& out, uint32_t cp) {
    if (cp <= 0x7f) {
        out.put(static_cast<char>(cp));
        return;
    }
    char bytes[4];
    size_t n;
    if (cp <= 0x7ff) {
        bytes[0] = static_cast<char>(0xc0 | (cp >> 6));
        n = 2;
    } else if (cp <= 0xffff) {
        bytes[0] = static_cast<char>(0xe0 | (cp >> 12));
        n = 3;
    } else {
        bytes[0] = static_cast<char>(0xf0 | (cp >> 18));
        n = 4;
    }
    for (size_t i = 1; i < n; ++i) {
        bytes[i] = static_cast<char>(0x80 | ((cp >> (6 * (n - 1 - i))) & 0x3f));
    }
    out.put_whole(bytes, n);
}

} // namespace

void emit_utf16(output& out, const directive& d, const char16_t* units, uint32_t limit) {
    const measured m = measure(units, limit);
    const int64_t pad = field_pad(d, m.bytes, 0);
    if (!d.has(flag::left)) {
        out.spaces(pad);
    }
    for (uint32_t i = 0; i < m.units; ++i) {
        uint32_t cp = units[i];
        if (is_high_surrogate(cp)) {
            if (i + 1 < m.units && is_low_surrogate(units[i + 1])) {
                cp = 0x10000 + ((cp - 0xd800) << 10) + (units[i + 1] - 0xdc00);
                ++i;
            } else {
                cp = replacement_character;
            }
        } else if (is_low_surrogate(cp)) {
            cp = replacement_character;
        }
        put_code_point(out, cp);
    }
    if (d.has(flag::left)) {
        out.spaces(pad);
    }
}

} // namespace pelko::efi::format_detail
