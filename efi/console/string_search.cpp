/*
 * Substring search and bounded comparison over bytes; strstr measures both strings first, so no
 * memcmp reads past the end of the haystack.
 */
#include "primitives.h"
#include "text.h"

namespace pelko::efi {

char* strstr(const char* haystack, const char* needle) {
    const size_t n = strlen(needle);
    if (n == 0) {
        return const_cast<char*>(haystack);
    }
    const size_t m = strlen(haystack);
    for (size_t i = 0; i + n <= m; ++i) {
        if (memcmp(haystack + i, needle, n) == 0) {
            return const_cast<char*>(haystack + i);
        }
    }
    return nullptr;
}

int strncmp(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so the byte 0x80 sorts above 0x7f even where char is signed.
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
        // Both strings end here; whatever lies behind the NULs is not compared.
        if (x == 0) {
            return 0;
        }
    }
    return 0;
}

} // namespace pelko::efi
