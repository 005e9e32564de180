#include "byte.h"

using namespace pelko::bytes;

// Runs before the image is rebased and before caches are on: it touches only its arguments.
extern "C" int strcmp(const char* a, const char* b) {
    const byte* p = in(a);
    const byte* q = in(b);
    for (;; ++p, ++q) {
        const int difference = static_cast<int>(*p) - static_cast<int>(*q);
        if (difference != 0) {
            return difference;
        }
        if (*p == 0) {
            return 0;
        }
    }
}
