/*
 * Turns text into integers, wrapping on overflow without reporting it. string_to_u64 does the
 * digit work; string_to_long adds a leading minus and cuts the result to 32 bits, and parse_size
 * scales it by a binary size suffix. Through end, each can tell its caller where reading stopped.
 */
#include "char_class.h"
#include "text.h"

namespace pelko::efi {

namespace {

bool is_x(char c) {
    return (c | 0x20) == 'x';
}

bool is_digit_or_hex_letter(char c) {
    return has_class(c, char_class::digit_or_hex_letter);
}

} // namespace

uint64_t string_to_u64(const char* s, char** end, unsigned base) {
    if (base == 0) {
        if (s[0] != '0') {
            base = 10;
        } else if (is_x(s[1]) && is_digit_or_hex_letter(s[2])) {
            base = 16;
            s += 2;
        } else {
            // "0x" without a digit behind it reads as the single 0 and stops at the "x".
            base = 8;
        }
    } else if (base == 16 && s[0] == '0' && is_x(s[1])) {
        s += 2;
    }

    uint64_t value = 0;
    for (;; ++s) {
        const char c = *s;
        if (!is_digit_or_hex_letter(c)) {
            break;
        }
        const unsigned digit = c <= '9' ? static_cast<unsigned>(c - '0')
                                        : static_cast<unsigned>((c | 0x20) - 'a' + 10);
        // The class test lets hex letters through in every base, so the base is enforced here:
        // "08" is read as octal and stops at the 8 with value 0.
        if (digit >= base) {
            break;
        }
        value = value * base + digit;
    }
    if (end != nullptr) {
        *end = const_cast<char*>(s);
    }
    return value;
}

int32_t string_to_long(const char* s, char** end, unsigned base) {
    if (*s == '-') {
        const uint32_t magnitude = static_cast<uint32_t>(string_to_u64(s + 1, end, base));
        // Negating as unsigned lets "-2147483648" give the smallest int32_t without signed
        // overflow.
        return static_cast<int32_t>(0u - magnitude);
    }
    return static_cast<int32_t>(string_to_u64(s, end, base));
}

uint64_t parse_size(const char* s, char** end) {
    char* after = nullptr;
    uint64_t value = string_to_u64(s, &after, 0);
    unsigned shift = 0;
    switch (*after | 0x20) {
    case 'k':
        shift = 10;
        break;
    case 'm':
        shift = 20;
        break;
    case 'g':
        shift = 30;
        break;
    case 't':
        shift = 40;
        break;
    case 'p':
        shift = 50;
        break;
    // Reached for "1e" but not for "0x1e", where the e is a hex digit and the result is 30.
    case 'e':
        shift = 60;
        break;
    default:
        break;
    }
    if (shift != 0) {
        // "64k" gives 64 << 10 = 65536; bits pushed past bit 63 are lost.
        value <<= shift;
        ++after;
    }
    if (end != nullptr) {
        *end = after;
    }
    return value;
}

} // namespace pelko::efi
