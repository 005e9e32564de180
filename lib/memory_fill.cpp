/*
 * Fills memory one byte at a time with the low byte of ch.
 */
#include "byte.h"

#include <stddef.h>

using namespace pelko::bytes;

extern "C" void* memset(void* s, int ch, size_t n) {
    byte* d = out(s);
    const byte value = low_byte(ch);
    for (size_t i = 0; i < n; ++i) {
        d[i] = value;
    }
    return s;
}
