/*
 * Passes a string bytewise to boot_put_char; text must be non-null and NUL-terminated.
 */
#include "boot_output.h"

extern "C" void boot_put_string(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        boot_put_char(*p);
    }
}
