// Byte reads the compiler merges into one word load when unaligned access is allowed, for
// the check's own test: built so, the field at an odd offset becomes ldr r0, [r0, #1].
#include <stdint.h>

uint32_t field_after_flags(const uint8_t* p) {
    return uint32_t{p[1]} | uint32_t{p[2]} << 8 | uint32_t{p[3]} << 16 | uint32_t{p[4]} << 24;
}
