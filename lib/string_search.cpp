#include "byte.h"

using namespace pelko::bytes;

// The byte is compared before the end test, so searching for NUL finds the terminator.
extern "C" char* strchr(const char* s, int ch) {
    const byte wanted = low_byte(ch);
    for (const byte* p = in(s);; ++p) {
        if (*p == wanted) {
            return const_cast<char*>(reinterpret_cast<const char*>(p));
        }
        if (*p == 0) {
            return nullptr;
        }
    }
}

// The terminator takes part in the search, like every other byte of the string.
extern "C" char* strrchr(const char* s, int ch) {
    const byte wanted = low_byte(ch);
    const byte* last = nullptr;
    const byte* p = in(s);
    for (;; ++p) {
        if (*p == wanted) {
            last = p;
        }
        if (*p == 0) {
            break;
        }
    }
    return const_cast<char*>(reinterpret_cast<const char*>(last));
}
