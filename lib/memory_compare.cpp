/*
 * Compares or searches counted memory byte by byte, stopping at the first byte that settles the
 * answer.
 */
#include "byte.h"

#include <stddef.h>

using namespace pelko::bytes;

extern "C" int memcmp(const void* a, const void* b, size_t n) {
    const byte* p = in(a);
    const byte* q = in(b);
    for (size_t i = 0; i < n; ++i) {
        const int difference = static_cast<int>(p[i]) - static_cast<int>(q[i]);
        if (difference != 0) {
            // Bytes are compared unsigned, so 0x80 against 0x7f gives 1, not a negative.
            return difference;
        }
    }
    return 0;
}

extern "C" void* memchr(const void* s, int ch, size_t n) {
    const byte* p = in(s);
    const byte wanted = low_byte(ch);
    for (size_t i = 0; i < n; ++i) {
        if (p[i] == wanted) {
            return const_cast<byte*>(p + i);
        }
    }
    return nullptr;
}
