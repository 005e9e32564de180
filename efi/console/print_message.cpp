#include "console_output.h"
#include "format.h"

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>

// Set by the option parser; in .data like every variable of the UEFI side.
[[gnu::section(".data")]] int32_t log_level = 7;

namespace {

constexpr size_t message_buffer_size = 256; // 255 bytes of text and the NUL
constexpr char marker = 0x01;

// The level digit after the marker, or -1 for text without a level.
int message_level(const char* fmt) {
    if (fmt[0] == marker && fmt[1] >= '0' && fmt[1] <= '7') {
        return fmt[1] - '0';
    }
    return -1;
}

// Where the text starts: past a level marker or the no-level marker "\001c". Any other
// byte after 0x01 is ordinary text and the 0x01 stays.
const char* message_text(const char* fmt, int level) {
    if (level >= 0 || (fmt[0] == marker && fmt[1] == 'c')) {
        return fmt + 2;
    }
    return fmt;
}

} // namespace

int print_message(const char* fmt, ...) {
    const int level = message_level(fmt);
    if (level >= log_level) {
        return 0;
    }
    if (level >= 0) {
        output_string("EFI stub: ");
    }

    char buffer[message_buffer_size];
    va_list args;
    va_start(args, fmt);
    const int length = pelko::efi::vsnprintf(buffer, sizeof buffer, message_text(fmt, level), args);
    va_end(args);

    output_string(buffer);
    if (static_cast<unsigned>(length) > message_buffer_size - 1) {
        output_string("[Message truncated]\n");
        return -1;
    }
    return length;
}
