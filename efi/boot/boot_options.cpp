#include "boot_options.h"

#include "console_output.h"
#include "load_options.h"
#include "owned_pool.h"
#include "primitives.h"
#include "text.h"
#include "video_options.h"

// In .data like every variable of the UEFI side.
[[gnu::section(".data")]] uint8_t noinitrd_flag = 0;
[[gnu::section(".data")]] uint8_t novamap_flag = 0;
[[gnu::section(".data")]] uint8_t disable_early_pci_dma_flag = 0;

namespace pelko::efi {

namespace {

constexpr int32_t quiet_log_level = 4;  // errors only
constexpr int32_t debug_log_level = 10; // every message

// The value of "video" that this system's graphics step serves.
constexpr char video_prefix[] = "efifb:";
constexpr size_t video_prefix_length = sizeof video_prefix - 1;

void apply_efi_items(const char* list) {
    novamap_flag = word_in_list(list, "novamap") ? 1 : 0;
    if (word_in_list(list, "disable_early_pci_dma")) {
        disable_early_pci_dma_flag = 1;
    }
    if (word_in_list(list, "no_disable_early_pci_dma")) {
        disable_early_pci_dma_flag = 0;
    }
    if (word_in_list(list, "debug")) {
        log_level = debug_log_level;
    }
}

bool is(const char* param, const char* name) {
    return strcmp(param, name) == 0;
}

// False when parsing ends here. The first matching row wins: "quiet" and "noinitrd" act
// with or without a value, "efi" and "video" only with one, and "--" ends the options only
// without one.
bool apply_option(const char* param, const char* value) {
    if (is(param, "--") && value == nullptr) {
        return false;
    }
    if (is(param, "nokaslr")) {
        // Accepted; this system places the kernel at a fixed offset anyway.
    } else if (is(param, "quiet")) {
        log_level = quiet_log_level;
    } else if (is(param, "noinitrd")) {
        noinitrd_flag = 1;
    } else if (value == nullptr) {
        // "efi" or "video" without a value, and every other bare name: skipped.
    } else if (is(param, "efi")) {
        apply_efi_items(value);
    } else if (is(param, "video") && strncmp(value, video_prefix, video_prefix_length) == 0) {
        parse_video_options(value + video_prefix_length);
    }
    return true;
}

} // namespace

status parse_boot_options(const char* cmdline) {
    if (cmdline == nullptr) {
        return EFI_SUCCESS;
    }
    // Splitting writes NULs, and the command line itself must stay whole for the "dtb="
    // search and the boot tree.
    const size_t length = strnlen(cmdline, command_line_limit);
    owned_pool<char> copy;
    const status allocated = copy.allocate(EfiLoaderData, length + 1);
    if (allocated.is_error()) {
        return allocated;
    }
    memcpy(copy.get(), cmdline, length);
    copy.get()[length] = 0;

    char* p = skip_white_space(copy.get());
    while (*p != 0) {
        char* param;
        char* value;
        p = split_next_argument(p, &param, &value);
        if (!apply_option(param, value)) {
            break;
        }
    }
    return EFI_SUCCESS;
}

} // namespace pelko::efi
