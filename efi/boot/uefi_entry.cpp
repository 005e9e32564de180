#include "uefi_entry.h"

#include "boot_marks.h"
#include "boot_options.h"
#include "boot_services.h"
#include "boot_tree.h"
#include "configuration_table.h"
#include "console_output.h"
#include "device_tree_files.h"
#include "efi_graphics_output.h"
#include "entry_guards.h"
#include "firmware_properties.h"
#include "framebuffer_table.h"
#include "initrd.h"
#include "kernel_data_clean.h"
#include "kernel_placement.h"
#include "libfdt_got.h"
#include "load_options.h"
#include "memory_reservation.h"
#include "platform_check.h"
#include "random_seed.h"
#include "secure_boot.h"
#include "system_table.h"
#include "text.h"
#include "tpm_event_log.h"

#include <libfdt.h>

namespace pelko::efi {
namespace {

// "IBI SYST", compared as its two little-endian halves.
constexpr UINT32 signature_low = 0x20494249;
constexpr UINT32 signature_high = 0x54535953;
static_assert((UINT64{signature_high} << 32 | signature_low) == EFI_SYSTEM_TABLE_SIGNATURE);

constexpr UINTN below_4g = 0xffffffff;

bool has_system_table_signature(const EFI_SYSTEM_TABLE* table) {
    const auto* words = reinterpret_cast<const UINT32*>(&table->Hdr.Signature);
    return words[0] == signature_low && words[1] == signature_high;
}

// A framebuffer table for the graphics mode, when there is a graphics device and the table
// could be set up; NULL otherwise. Never ends the boot.
framebuffer_table* set_up_graphics() {
    UINTN size = 0;
    if (!(locate_handle<EFI_GRAPHICS_OUTPUT_PROTOCOL>(&size, nullptr) == EFI_BUFFER_TOO_SMALL)) {
        return nullptr;
    }
    framebuffer_table* table = install_framebuffer_table();
    if (table != nullptr &&
        configure_framebuffer(table, &EFI_GRAPHICS_OUTPUT_PROTOCOL_GUID, size).is_error()) {
        remove_framebuffer_table(table);
        return nullptr;
    }
    return table;
}

// The steps from the platform check to the hand-over. Returns only on failure; running_got
// is restored just before the hand-over.
status boot(EFI_HANDLE image_handle, libfdt_got_rebase& running_got) {
    status s = check_cpu_and_install_state();
    if (s.is_error()) {
        return s;
    }

    EFI_LOADED_IMAGE_PROTOCOL* image = nullptr;
    s = handle_protocol(image_handle, &image);
    if (s.is_error()) {
        print_message(MESSAGE_ERROR "ERROR: Failed to get loaded image protocol\n");
        return s;
    }

    // From here on every early return releases what was acquired, in reverse order.
    boot_acquisitions held;

    UINTN cmdline_size = 0;
    char* const cmdline = convert_load_options(image, &cmdline_size);
    if (cmdline == nullptr) {
        print_message(MESSAGE_ERROR "ERROR: getting command line via LOADED_IMAGE_PROTOCOL\n");
        return EFI_OUT_OF_RESOURCES;
    }
    held.cmdline = owned_pool<char>(cmdline);

    s = parse_boot_options(cmdline);
    if (s.is_error()) {
        print_message(MESSAGE_ERROR "ERROR: Failed to parse options\n");
        return s;
    }
    print_message(MESSAGE_INFO "Booting Pelko Kernel...\n");

    held.framebuffer.hold(set_up_graphics());

    UINTN image_addr = 0;
    UINTN image_size = 0;
    UINTN reserve_addr = 0;
    UINTN reserve_size = 0;
    s = place_kernel_image(&image_addr, &image_size, &reserve_addr, &reserve_size, image);
    if (s.is_error()) {
        print_message(MESSAGE_ERROR "ERROR: Failed to relocate kernel\n");
        return s;
    }
    held.kernel.reserve = owned_pages(reserve_size, reserve_addr);
    held.kernel.image = owned_pages(image_size, image_addr);

    save_tpm_event_log();

    UINTN fdt_addr = 0;
    UINTN fdt_size = 0;
    if (query_secure_boot_state() == secure_boot_disabled) {
        s = load_files_for_option(image, u"dtb=", 8, below_4g, below_4g, &fdt_addr, &fdt_size);
        if (s.is_error()) {
            print_message(MESSAGE_ERROR "ERROR: Failed to load device tree!\n");
            return s;
        }
        held.tree_from_files = owned_pages(fdt_size, fdt_addr);
    } else if (strstr(cmdline, "dtb=") != nullptr) {
        print_message(MESSAGE_ERROR "ERROR: Ignoring DTB from command line.\n");
    }

    if (fdt_addr != 0) {
        print_message(MESSAGE_INFO "Using DTB from command line\n");
    } else {
        fdt_addr = reinterpret_cast<UINTN>(find_firmware_tree(&fdt_size));
        if (fdt_addr != 0) {
            print_message(MESSAGE_INFO "Using DTB from configuration table\n");
        } else {
            print_message(MESSAGE_INFO "Generating empty DTB\n");
        }
    }

    UINTN initrd_addr = 0;
    UINTN initrd_size = 0;
    if (noinitrd_flag == 0) {
        UINTN initrd_pages = 0;
        s = load_initrd_via_load_file2(image, &initrd_addr, &initrd_size, below_4g,
                                       initrd_hard_limit(image_addr), &initrd_pages);
        if (s.is_error()) {
            print_message(MESSAGE_ERROR "ERROR: Failed to load initrd!\n");
        } else {
            held.initrd = owned_pages(initrd_pages, initrd_addr);
        }
    }

    (void)install_random_seed();
    apply_firmware_properties();
    install_memory_reservation_table();

    // The tables are all in place; once boot services are gone the firmware's array may
    // hold virtual addresses.
    const published_tables tables = find_published_tables();
    UINTN boot_tree = 0;
    final_memory_map handed{};
    const exit_result exit =
        build_boot_tree_and_exit(image_handle, &boot_tree, initrd_addr, initrd_size, cmdline,
                                 reinterpret_cast<const void*>(fdt_addr), fdt_size, &handed);
    if (exit.result.is_error()) {
        if (exit.exit_called) {
            // The firmware may no longer be called: nothing is released, nothing printed.
            held.disarm();
            return exit.result;
        }
        print_message(MESSAGE_ERROR "ERROR: Failed to update FDT and exit boot services\n");
        return exit.result;
    }
    // Boot services are gone; everything held is the kernel's.
    held.disarm();

    record_exit_cpu_state();
    clean_kernel_inputs(tables, handed, {initrd_addr, initrd_size});
    const UINTN tree_size = fdt_totalsize(reinterpret_cast<const void*>(boot_tree));
    if constexpr (boot_marks_taken) {
        take_boot_mark(mark_hand_over);
        (void)write_boot_marks(reinterpret_cast<void*>(boot_tree));
    }
    running_got.restore();
    uefi_handover_entry(image_addr, boot_tree, tree_size);
}

} // namespace
} // namespace pelko::efi

extern "C" EFI_STATUS EFIAPI uefi_image_entry(EFI_HANDLE image_handle, EFI_SYSTEM_TABLE* table) {
    system_table = table;
    pelko::efi::take_boot_mark(pelko::efi::mark_entry);
    if (!pelko::efi::has_system_table_signature(table)) {
        return EFI_INVALID_PARAMETER;
    }
    // libfdt reaches its stack guard through a word that holds a link-time address until
    // the boot head rebases it; while this side runs libfdt it must hold the run-time one.
    pelko::efi::libfdt_got_rebase got(pelko::efi::running_libfdt_got());
    return pelko::efi::boot(image_handle, got).raw();
}
