#include "load_options.h"

#include "boot_services.h"
#include "char_class.h"
#include "console_output.h"
#include "format.h"

namespace pelko::efi {

namespace {

// A count that reaches this ends the pass with a cut.
constexpr uint32_t cut_threshold = command_line_limit + 1;

bool is_high_surrogate(uint32_t u) {
    return u >= 0xd800 && u <= 0xdbff;
}
bool is_low_surrogate(uint32_t u) {
    return u >= 0xdc00 && u <= 0xdfff;
}

// Only units below 0x80 can be cut points: the table classifies bytes, and its entry for
// 0xa0 says nothing about the character U+00A0.
bool is_white_space(uint32_t u) {
    return u < 0x80 && has_class(static_cast<char>(u), char_class::white_space);
}

// The bytes of UTF-8 that the formatter's "%ls" writes for the text of the n units, which
// ends at the first NUL or line feed. When they reach the threshold the count falls back to
// the last white space outside double quotes (0 without one), so no option is cut in half.
uint32_t count_command_line(const CHAR16* units, uint32_t n) {
    uint32_t count = 0;
    uint32_t cut = 0;
    bool quoted = false;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t u = units[i];
        if (u < 0x80) {
            if (u == 0 || u == '\n') {
                break;
            }
            if (u == '"') {
                quoted = !quoted;
            } else if (!quoted && is_white_space(u)) {
                cut = count;
            }
            count += 1;
        } else if (u < 0x800) {
            count += 2;
        } else if (is_high_surrogate(u)) {
            // Half a pair as the last unit: the size may have cut the pair, so it ends the
            // text rather than turning into a replacement character.
            if (i + 1 == n) {
                break;
            }
            if (is_low_surrogate(units[i + 1])) {
                count += 4;
                ++i;
            } else {
                count += 3; // U+FFFD in its place
            }
        } else {
            count += 3; // a lone low surrogate too: U+FFFD
        }
        if (count >= cut_threshold) {
            count = cut;
            print_message(MESSAGE_ERROR "ERROR: Command line is too long: truncated to %d bytes\n",
                          static_cast<int>(count));
            break;
        }
    }
    return count;
}

} // namespace

char* convert_load_options(EFI_LOADED_IMAGE_PROTOCOL* image, UINTN* cmdline_size) {
    const auto* units = static_cast<const CHAR16*>(image->LoadOptions);
    // The size is in bytes; an odd last byte belongs to no unit.
    const uint32_t unit_count = units == nullptr ? 0 : image->LoadOptionsSize >> 1;
    const uint32_t count = count_command_line(units, unit_count);

    char* text = nullptr;
    if (allocate_pool(EfiLoaderData, count + 1, &text).is_error()) {
        return nullptr;
    }
    // The precision bounds the conversion to the counted text, which also stops it at the
    // line feed the formatter itself would pass.
    snprintf(text, count + 1, "%.*ls", static_cast<int>(count), units);
    *cmdline_size = count + 1;
    return text;
}

void adjust_load_options(CHAR16** options, UINT32* options_size) {
    (void)options;
    (void)options_size;
}

} // namespace pelko::efi
