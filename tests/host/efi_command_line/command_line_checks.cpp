/*
 * Runs the three command-line parsers on one input each and turns the first broken property into a
 * text. Converted load options are compared with model_command_line, boot options with the values
 * their globals may take, and a video value with the outcome of parsing its own items in turn. The
 * parsers leave results in globals such as log_level and video_request, so each check sets the
 * ones it reads before it calls the parser. The first two checks also reset the firmware stub,
 * whose console and block count they read afterwards.
 */
#include "command_line_checks.h"

#include "boot_options.h"
#include "command_line_model.h"
#include "console_output.h"
#include "firmware_stub.h"
#include "load_options.h"
#include "system_table.h"
#include "video_options.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace pelko::testing {

namespace {

using namespace pelko::efi;

// A NUL-terminated copy of text in a heap block of exactly its size.
std::unique_ptr<char[]> exact_copy(std::string_view text) {
    std::unique_ptr<char[]> block(new char[text.size() + 1]);
    std::memcpy(block.get(), text.data(), text.size());
    block[text.size()] = 0;
    return block;
}

bool same(const video_request_record& a, const video_request_record& b) {
    return a.kind == b.kind && a.number_or_width == b.number_or_width && a.height == b.height &&
           a.pixel_format == b.pixel_format && a.bpp == b.bpp;
}

} // namespace

std::string load_options_fault(const uint8_t* bytes, std::size_t size) {
    reset_firmware_stub();
    std::unique_ptr<uint8_t[]> options;
    // An odd last byte reaches the converter but not the model: 5 bytes give 2 units.
    std::u16string units(size / 2, u'\0');
    // For size 0 the pointer stays null and memcpy, which must not be given a null pointer, is not
    // called.
    if (size > 0) {
        options.reset(new uint8_t[size]);
        std::memcpy(options.get(), bytes, size);
        std::memcpy(units.data(), bytes, units.size() * 2);
    }
    EFI_LOADED_IMAGE_PROTOCOL image{};
    image.LoadOptions = options.get();
    image.LoadOptionsSize = static_cast<UINT32>(size);
    const expected_command_line want = model_command_line(units);

    UINTN cmdline_size = 0;
    char* const cmdline = convert_load_options(&image, &cmdline_size);
    if (cmdline == nullptr) {
        return "no command line";
    }
    // The reported size bounds the search for the NUL. If there is none, got is as long as that
    // size and fails the first test below.
    const std::string got(cmdline, strnlen(cmdline, cmdline_size));
    // Counted before the command line is freed, so the expected number is 1, the command line
    // itself.
    const std::size_t blocks = stub_pool_blocks_outstanding();
    system_table->BootServices->FreePool(cmdline);

    std::u16string notice;
    if (want.cut) {
        // The size includes the NUL and the notice does not: a size of 1001 is announced as 1000
        // bytes.
        const std::string count = std::to_string(want.size - 1);
        notice = u"EFI stub: ERROR: Command line is too long: truncated to " +
                 std::u16string(count.begin(), count.end()) + u" bytes\r\n";
    }
    std::string fault;
    // The bounds come first, then the encoding, then the model, so the text returned names the
    // most basic fault.
    if (cmdline_size > 1024 || got.size() >= cmdline_size) {
        fault = "size " + std::to_string(cmdline_size) + " for " + std::to_string(got.size()) +
                " bytes";
    } else if (!utf8_fault(got).empty()) {
        fault = utf8_fault(got);
    } else if (got != want.text) {
        fault = "text differs from the model's " + std::to_string(want.text.size()) + " bytes";
    } else if (cmdline_size != want.size) {
        fault = "size " + std::to_string(cmdline_size) + ", model " + std::to_string(want.size);
    } else if (stub_console_text() != notice) {
        fault = want.cut ? "cut without its notice" : "a notice without a cut";
    } else if (blocks != 1) {
        fault = std::to_string(blocks) + " blocks allocated";
    }
    return fault;
}

std::string boot_options_fault(std::string_view text) {
    reset_firmware_stub();
    // The previous input's values would otherwise remain. 7 is the starting level, so the test
    // below accepts it as unchanged, next to 4 and 10.
    log_level = 7;
    noinitrd_flag = novamap_flag = disable_early_pci_dma_flag = 0;
    video_request = {};

    const auto line = exact_copy(text);
    const status s = parse_boot_options(line.get());
    if (!s.is_success()) {
        return "failed";
    }
    // This view ends at the first NUL, so text must not contain one.
    if (std::string_view(line.get()) != text) {
        return "the command line changed";
    }
    if (stub_pool_blocks_outstanding() != 0 || !stub_console_text().empty()) {
        return "copy kept or something printed";
    }
    if (noinitrd_flag > 1 || novamap_flag > 1 || disable_early_pci_dma_flag > 1) {
        return "a flag other than 0 or 1";
    }
    if (log_level != 7 && log_level != 4 && log_level != 10) {
        return "log level " + std::to_string(log_level);
    }
    if (video_request.kind > video_list) {
        return "video kind " + std::to_string(video_request.kind);
    }
    return {};
}

std::string video_options_fault(std::string_view text) {
    video_request = {};
    parse_video_options(exact_copy(text).get());
    const video_request_record whole = video_request;

    video_request = {};
    // The bound includes text.size() so that an empty item is parsed too: "a," gives "a" and then
    // "", and an empty text gives one empty item. The request is not cleared between items, as
    // later ones build on what earlier ones set.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        parse_video_options(exact_copy(text.substr(start, comma - start)).get());
        start = comma + 1;
    }
    if (!same(whole, video_request)) {
        return "the items one by one give another request";
    }
    // These bounds rely on the order of the enumerators; a kind added after video_list or a format
    // after video_bgr_pixel_format would be reported here.
    if (whole.kind > video_list || whole.pixel_format < video_any_pixel_format ||
        whole.pixel_format > video_bgr_pixel_format) {
        return "kind or pixel format out of range";
    }
    // A depth comes only with "any format".
    if (whole.bpp != 0 && whole.pixel_format != video_any_pixel_format) {
        return "a depth with a named format";
    }
    return {};
}

} // namespace pelko::testing
