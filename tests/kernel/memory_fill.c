/* The compiler clears structures with memset calls; the test kernel links no C library. */
#include <stddef.h>

void* memset(void* destination, int value, size_t count) {
    unsigned char* d = destination;
    while (count--) {
        *d++ = (unsigned char)value;
    }
    return destination;
}
