// The bounded formatter of the UEFI side: printf-style directives into a caller's 8-bit
// buffer, with UTF-16 strings and characters turned into UTF-8 as they are written. It
// allocates nothing, keeps no state between calls and divides nowhere, so it may run in
// any context, before and after the firmware's allocator is usable.
#pragma once

#include "c_library_names.h"

#include <stdarg.h>
#include <stddef.h>

namespace pelko::efi {

// Returns the length of the complete output without its NUL, whether or not it fitted; a
// result >= size means the text was cut. With size > 0 the buffer always ends in a NUL;
// with size 0 it is not touched. Nothing is ever written at or beyond buf + size.
PELKO_EFI_C_NAME int vsnprintf(char* buf, size_t size, const char* fmt, va_list args);
PELKO_EFI_C_NAME int snprintf(char* buf, size_t size, const char* fmt, ...);

// The engine's own helpers, declared for their tests.

// A width or precision at *cursor: a run of decimal digits, or "*" for the next int
// argument, or 0 when neither stands there. The cursor moves past what was read.
int get_format_int(const char** cursor, va_list* args);

// The four decimal digits of r (below 10000), leading zeros included, at end - 4 .. end - 1.
void write_4_digits(char* end, unsigned r);

// Writes the four low decimal digits of x like write_4_digits and returns x / 10000.
unsigned write_4_digits_div(char* end, unsigned x);

} // namespace pelko::efi
