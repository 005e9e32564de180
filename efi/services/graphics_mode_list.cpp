#include "boot_services.h"
#include "console_output.h"
#include "graphics_modes.h"
#include "key_wait.h"

namespace pelko::efi {

namespace {

constexpr uint32_t key_wait_us = 10'000'000;

const char* format_word(INT32 pixel_format) {
    switch (pixel_format) {
    case PixelRedGreenBlueReserved8BitPerColor:
        return "rgb";
    case PixelBlueGreenRedReserved8BitPerColor:
        return "bgr";
    case PixelBitMask:
        return ""; // the depth follows instead
    case PixelBltOnly:
        return "blt";
    default:
        return "xxx";
    }
}

} // namespace

void list_modes(EFI_GRAPHICS_OUTPUT_PROTOCOL* gop) {
    const uint32_t current = gop->Mode->Mode;
    const uint32_t count = gop->Mode->MaxMode;
    // Texts without a level: the list is shown whatever the options made of the log level.
    print_message("Available graphics modes are 0-%u\n", count - 1);
    output_string("  * = current mode\n  - = unusable mode\n");
    for (uint32_t m = 0; m < count; ++m) {
        EFI_GRAPHICS_OUTPUT_MODE_INFORMATION info;
        if (query_mode(gop, m, &info).is_error()) {
            continue;
        }
        const INT32 format = info.PixelFormat;
        // "%.0hhu" prints a depth of 0 as nothing.
        const unsigned depth =
            format == PixelBitMask ? mode_bits_per_pixel(format, info.PixelInformation) : 0;
        print_message("Mode %3u %c%c: Resolution %ux%u-%s%.0hhu\n", m, m == current ? '*' : ' ',
                      describable_format(format) ? ' ' : '-', info.HorizontalResolution,
                      info.VerticalResolution, format_word(format), depth);
    }
    output_string("\nPress any key to continue (or wait 10 seconds)\n");

    EFI_INPUT_KEY key; // only the key press matters, not which key
    const status s = await_keystroke(key_wait_us, &key);
    if (!s.is_success() && s != EFI_TIMEOUT) {
        print_message(MESSAGE_ERROR "ERROR: Unable to read key, continuing in 10 seconds\n");
        (void)stall(key_wait_us);
    }
}

} // namespace pelko::efi
