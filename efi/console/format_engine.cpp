// The main loop and the directive grammar: flags, width, precision, length, conversion.
#include "format.h"
#include "format_output.h"

#include "primitives.h"

#include <stdint.h>

namespace pelko::efi {

using namespace format_detail;

namespace {

constexpr int largest_int = 0x7fffffff;

// The stand-in for a NULL string is printed whole or not at all: a precision below its
// length gives nothing, so a cut "(nul" never looks like real text.
const char null_text[] = "(null)";
constexpr int null_text_length = 6;

bool parse_flag(char c, unsigned& flags) {
    switch (c) {
    case '-':
        flags |= flag::left;
        return true;
    case '+':
        flags |= flag::plus;
        return true;
    case ' ':
        flags |= flag::space;
        return true;
    case '#':
        flags |= flag::alternate;
        return true;
    case '0':
        flags |= flag::zero_pad;
        return true;
    default:
        return false;
    }
}

// Parses the directive after its "%". Returns false when the conversion character is none
// the engine knows, which ends the formatting.
bool parse_directive(const char** cursor, va_list* args, directive& d) {
    const char* p = *cursor;
    while (parse_flag(*p, d.flags)) {
        ++p;
    }

    d.width = get_format_int(&p, args);
    if (d.width < 0) {
        d.flags |= flag::left;
        d.width = static_cast<int>(0u - static_cast<unsigned>(d.width));
    }
    if (d.has(flag::left)) {
        d.flags &= ~flag::zero_pad;
    }

    if (*p == '.') {
        ++p;
        d.precision = get_format_int(&p, args);
        if (d.precision >= 0) {
            d.flags &= ~flag::zero_pad;
        } else {
            d.precision = -1;
        }
    }

    // 'h' and 'l' are the only characters with (c & 0xfb) == 0x68; a doubled letter is one
    // length, a mixed pair is a length followed by a conversion character.
    const char first = *p;
    if ((first & 0xfb) == 0x68) {
        ++p;
        if (*p == first) {
            ++p;
            d.size = first == 'h' ? length::hh : length::ll;
        } else {
            d.size = first == 'h' ? length::h : length::l;
        }
    }

    d.conversion = *p;
    switch (d.conversion) {
    case 'd':
    case 'i':
        d.flags |= flag::is_signed;
        break;
    case 'x':
    case 'p':
        d.flags |= flag::lower_case;
        break;
    case 'c':
    case 's':
        if (d.size == length::l) {
            d.flags |= flag::wide;
        }
        break;
    case 'o':
    case 'u':
    case 'X':
        break;
    default:
        return false;
    }
    *cursor = p + 1;
    return true;
}

int64_t read_signed(length size, va_list* args) {
    switch (size) {
    case length::ll:
        return va_arg(*args, long long);
    case length::l:
        // long is 32 bits on the target; reading it as long keeps test builds on 64-bit
        // machines well defined, and the value is cut to the same 32 bits.
        return static_cast<int32_t>(va_arg(*args, long));
    case length::h:
        return static_cast<int16_t>(va_arg(*args, int));
    case length::hh:
        return static_cast<int8_t>(va_arg(*args, int));
    default:
        return va_arg(*args, int);
    }
}

uint64_t read_unsigned(length size, va_list* args) {
    switch (size) {
    case length::ll:
        return va_arg(*args, unsigned long long);
    case length::l:
        return static_cast<uint32_t>(va_arg(*args, unsigned long));
    case length::h:
        return static_cast<uint16_t>(va_arg(*args, unsigned));
    case length::hh:
        return static_cast<uint8_t>(va_arg(*args, unsigned));
    default:
        return va_arg(*args, unsigned);
    }
}

uint32_t text_limit(const directive& d) {
    return d.precision < 0 ? largest_int : static_cast<uint32_t>(d.precision);
}

bool null_text_fits(const directive& d) {
    return d.precision < 0 || d.precision >= null_text_length;
}

void convert(output& out, const directive& d, va_list* args) {
    switch (d.conversion) {
    case 'c':
        if (d.has(flag::wide)) {
            const char16_t unit[2] = {static_cast<char16_t>(va_arg(*args, int)), 0};
            emit_utf16(out, d, unit, largest_int);
        } else {
            const char byte = static_cast<char>(va_arg(*args, int));
            emit_bytes(out, d, &byte, 1);
        }
        return;
    case 's':
        if (d.has(flag::wide)) {
            const char16_t* text = va_arg(*args, const char16_t*);
            if (text != nullptr) {
                emit_utf16(out, d, text, text_limit(d));
                return;
            }
        } else {
            const char* text = va_arg(*args, const char*);
            if (text != nullptr) {
                emit_bytes(out, d, text, strnlen(text, text_limit(d)));
                return;
            }
        }
        emit_bytes(out, d, null_text, null_text_fits(d) ? null_text_length : 0);
        return;
    case 'p':
        emit_integer(out, d,
                     static_cast<uint32_t>(reinterpret_cast<uintptr_t>(va_arg(*args, void*))));
        return;
    case 'd':
    case 'i':
        emit_integer(out, d, static_cast<uint64_t>(read_signed(d.size, args)));
        return;
    default:
        emit_integer(out, d, read_unsigned(d.size, args));
        return;
    }
}

} // namespace

namespace format_detail {

void emit_bytes(output& out, const directive& d, const char* bytes, size_t count) {
    const int64_t pad = field_pad(d, static_cast<int64_t>(count), 0);
    if (!d.has(flag::left)) {
        out.spaces(pad);
    }
    for (size_t i = 0; i < count; ++i) {
        out.put(bytes[i]);
    }
    if (d.has(flag::left)) {
        out.spaces(pad);
    }
}

} // namespace format_detail

int get_format_int(const char** cursor, va_list* args) {
    const char* p = *cursor;
    if (*p == '*') {
        *cursor = p + 1;
        return va_arg(*args, int);
    }
    unsigned value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + static_cast<unsigned>(*p - '0');
        ++p;
    }
    *cursor = p;
    return static_cast<int>(value);
}

int vsnprintf(char* buf, size_t size, const char* fmt, va_list args) {
    // A copy, so that a pointer to it has the type va_list* on every ABI (where va_list is
    // an array, the parameter itself is a pointer).
    va_list ap;
    va_copy(ap, args);
    output out{buf, size, 0};
    const char* p = fmt;
    while (*p != 0) {
        if (*p != '%') {
            out.put(*p++);
            continue;
        }
        if (p[1] == '%') {
            out.put('%');
            p += 2;
            continue;
        }
        ++p;
        directive d;
        if (!parse_directive(&p, &ap, d)) {
            break;
        }
        convert(out, d, &ap);
    }
    va_end(ap);
    if (size > 0) {
        buf[out.pos < size ? out.pos : size - 1] = 0;
    }
    return static_cast<int>(out.pos);
}

int snprintf(char* buf, size_t size, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    const int result = vsnprintf(buf, size, fmt, args);
    va_end(args);
    return result;
}

} // namespace pelko::efi
