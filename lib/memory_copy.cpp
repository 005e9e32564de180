#include "byte.h"

#include <stddef.h>
#include <stdint.h>

using namespace pelko::bytes;

namespace {

// One byte loaded, then stored, before the next is loaded: an ascending copy stays
// correct when dst lies below an overlapping src, which memmove relies on.
[[gnu::always_inline]] inline void copy_bytes(byte*& d, const byte*& s, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        *d++ = *s++;
    }
}

} // namespace

extern "C" void* memcpy(void* dst, const void* src, size_t n) {
    byte* d = out(dst);
    const byte* s = in(src);
    for (size_t groups = n / 8; groups != 0; --groups) {
        copy_bytes(d, s, 8);
    }
    if (n & 4) {
        copy_bytes(d, s, 4);
    }
    if (n & 2) {
        copy_bytes(d, s, 2);
    }
    if (n & 1) {
        copy_bytes(d, s, 1);
    }
    return dst;
}

extern "C" void* memmove(void* dst, const void* src, size_t n) {
    byte* d = out(dst);
    const byte* s = in(src);
    if (d == s) {
        return dst;
    }
    // Unsigned address order decides the direction, as in the image where both are plain
    // 32-bit addresses.
    if (reinterpret_cast<uintptr_t>(d) < reinterpret_cast<uintptr_t>(s)) {
        return memcpy(dst, src, n);
    }
    const byte* p = s + n;
    byte* q = d + n;
    while (p != s) {
        *--q = *--p;
    }
    return dst;
}
