#include "console_output.h"
#include "utf8_decode.h"

#include <stddef.h>
#include <stdint.h>

namespace {

// A chunk is sent once this many units are pending. One character adds at most two units
// (a carriage return and line feed, or a surrogate pair), so a chunk holds at most 127
// units and a pair is never split between two chunks.
constexpr size_t flush_threshold = 126;
constexpr size_t chunk_capacity = 130; // 127 units, the NUL, and slack

} // namespace

void output_string(const char* text) {
    using pelko::console::decode_utf8;

    const uint8_t* s = reinterpret_cast<const uint8_t*>(text);
    CHAR16 chunk[chunk_capacity];
    size_t pending = 0;

    while (*s != 0) {
        if (*s == '\n') {
            chunk[pending++] = u'\r';
        }
        const auto ch = decode_utf8(s);
        if (ch.code_point < 0x10000) {
            chunk[pending++] = static_cast<CHAR16>(ch.code_point);
        } else {
            chunk[pending++] = static_cast<CHAR16>(0xd7c0 + (ch.code_point >> 10));
            chunk[pending++] = static_cast<CHAR16>(0xdc00 + (ch.code_point & 0x3ff));
        }
        s += ch.length;

        if (pending >= flush_threshold || *s == 0) {
            chunk[pending] = 0;
            // A refusing console changes nothing for the caller: the status goes unused.
            (void)output_utf16(chunk);
            pending = 0;
        }
    }
}
