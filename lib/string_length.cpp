#include "byte.h"

#include <stddef.h>

using namespace pelko::bytes;

extern "C" size_t strlen(const char* s) {
    const byte* p = in(s);
    while (*p != 0) {
        ++p;
    }
    return static_cast<size_t>(p - in(s));
}

// The limit is tested before each load, so the byte at s + maxlen is never read.
extern "C" size_t strnlen(const char* s, size_t maxlen) {
    const byte* p = in(s);
    size_t n = 0;
    while (n < maxlen && p[n] != 0) {
        ++n;
    }
    return n;
}
