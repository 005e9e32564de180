// For ARMv4 images, which cannot link the packaged libfdt (built for ARMv5TE, it returns by bx):
// the device tree is not read and the head's estimate stands.
#include "memory_start.h"

extern "C" uint32_t validate_memory_start(uint32_t candidate, const void*) {
    return candidate;
}
