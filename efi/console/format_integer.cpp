#include "format.h"
#include "format_output.h"

namespace pelko::efi::format_detail {

namespace {

constexpr int digit_capacity = 22; // octal digits of the largest 64-bit value

// The 20 decimal digits of v (not 0) ending at end, without a 64-bit division: v is split
// into 16-bit limbs whose weights 2^16, 2^32 and 2^48 are written in groups of four decimal
// digits, and the groups are summed from the lowest upward with their carries. The largest
// group sum is 1,125,520,955, so 32-bit arithmetic holds every step. Returns the first digit
// after the leading zeros.
char* decimal_digits(char* end, uint64_t v) {
    const unsigned d0 = static_cast<unsigned>(v & 0xffff);
    const unsigned d1 = static_cast<unsigned>((v >> 16) & 0xffff);
    const unsigned d2 = static_cast<unsigned>((v >> 32) & 0xffff);
    const unsigned d3 = static_cast<unsigned>(v >> 48);
    unsigned carry = write_4_digits_div(end, d0 + 5536 * d1 + 7296 * d2 + 656 * d3);
    carry = write_4_digits_div(end - 4, 6 * d1 + 9496 * d2 + 7671 * d3 + carry);
    carry = write_4_digits_div(end - 8, 42 * d2 + 4749 * d3 + carry);
    carry = write_4_digits_div(end - 12, 281 * d3 + carry);
    write_4_digits(end - 16, carry);
    char* first = end - 20;
    while (*first == '0') {
        ++first;
    }
    return first;
}

char* shifted_digits(char* end, uint64_t v, unsigned bits, bool lower_case) {
    static const char digits[] = "0123456789ABCDEF";
    const unsigned mask = (1u << bits) - 1;
    // OR-ing 0x20 lowers the letters and leaves the decimal digits as they are.
    const char case_bit = lower_case ? 0x20 : 0;
    char* first = end;
    while (v != 0) {
        *--first = static_cast<char>(digits[v & mask] | case_bit);
        v >>= bits;
    }
    return first;
}

} // namespace

void emit_integer(output& out, const directive& d, uint64_t value) {
    char sign = 0;
    uint64_t magnitude = value;
    if (d.has(flag::is_signed)) {
        if (static_cast<int64_t>(value) < 0) {
            sign = '-';
            magnitude = 0 - value;
        } else if (d.has(flag::plus)) {
            sign = '+';
        } else if (d.has(flag::space)) {
            sign = ' ';
        }
    }

    char buffer[digit_capacity];
    char* const end = buffer + digit_capacity;
    char* first = end; // the value 0 has no digits
    if (magnitude != 0) {
        switch (d.conversion) {
        case 'o':
            first = shifted_digits(end, magnitude, 3, false);
            break;
        case 'x':
        case 'X':
        case 'p':
            first = shifted_digits(end, magnitude, 4, d.has(flag::lower_case));
            break;
        default:
            first = decimal_digits(end, magnitude);
            break;
        }
    }
    const int64_t digits = end - first;

    int64_t precision = d.precision;
    if (precision < 0) {
        precision = d.conversion == 'p' ? 8 : 1;
    }
    if (precision < digits) {
        precision = digits;
    }

    const char* prefix = nullptr;
    if (d.has(flag::alternate)) {
        if (d.conversion == 'o') {
            if (precision == digits) {
                ++precision;
            }
        } else if (d.conversion != 'd' && d.conversion != 'i' && d.conversion != 'u' &&
                   precision > 0) {
            prefix = d.conversion == 'X' ? "0X" : "0x";
        }
    }

    const int extra = (sign != 0 ? 1 : 0) + (prefix != nullptr ? 2 : 0);
    if (d.has(flag::zero_pad)) {
        const int64_t room = static_cast<int64_t>(d.width) - extra;
        if (room > precision) {
            precision = room;
        }
    }

    const int64_t pad = field_pad(d, precision, extra);
    if (!d.has(flag::left)) {
        out.spaces(pad);
    }
    if (sign != 0) {
        out.put(sign);
    }
    if (prefix != nullptr) {
        out.put(prefix[0]);
        out.put(prefix[1]);
    }
    for (int64_t zeros = precision - digits; zeros > 0; --zeros) {
        out.put('0');
    }
    for (const char* p = first; p != end; ++p) {
        out.put(*p);
    }
    if (d.has(flag::left)) {
        out.spaces(pad);
    }
}

} // namespace pelko::efi::format_detail
