#include "boot_output.h"

#if defined(PELKO_IMAGE)

// The image has no console on this side: the byte is taken and dropped.
extern "C" void boot_put_char(unsigned char) {}

#else

extern "C" {
void (*boot_put_char_sink)(unsigned char c) = nullptr;
}

extern "C" void boot_put_char(unsigned char c) {
    if (boot_put_char_sink != nullptr) {
        boot_put_char_sink(c);
    }
}

#endif
