#include "boot_services.h"
#include "console_output.h"
#include "framebuffer_table.h"
#include "graphics_modes.h"
#include "handle_count.h"
#include "owned_pool.h"

namespace pelko::efi {

namespace {

// The protocol of the first handle that is the active console output and whose current mode
// can be described; failing that, the first such protocol on any handle; else NULL.
EFI_GRAPHICS_OUTPUT_PROTOCOL* choose_protocol(const EFI_GUID* gop_guid, const EFI_HANDLE* handles,
                                              UINTN count) {
    EFI_GRAPHICS_OUTPUT_PROTOCOL* first_usable = nullptr;
    for (UINTN i = 0; i < count; ++i) {
        VOID* interface = nullptr;
        const status s = boot_services()->HandleProtocol(handles[i], gop_guid, &interface);
        if (s.is_error()) {
            continue;
        }
        auto* const gop = static_cast<EFI_GRAPHICS_OUTPUT_PROTOCOL*>(interface);
        if (!describable_format(gop->Mode->Info->PixelFormat)) {
            continue;
        }
        if (handle_supports<console_out_device>(handles[i]).is_success()) {
            return gop;
        }
        if (first_usable == nullptr) {
            first_usable = gop;
        }
    }
    return first_usable;
}

} // namespace

status configure_framebuffer(framebuffer_table* table, const EFI_GUID* gop_guid,
                             UINTN handle_list_size) {
    owned_pool<EFI_HANDLE> handles; // freed on every return, after the table is filled
    status s = handles.allocate(EfiLoaderData, handle_list_size);
    if (s.is_error()) {
        return s;
    }
    // A handle added since the caller's probe makes this EFI_BUFFER_TOO_SMALL.
    UINTN size = handle_list_size;
    s = boot_services()->LocateHandle(ByProtocol, gop_guid, nullptr, &size, handles.get());
    if (s.is_error()) {
        return s;
    }

    EFI_GRAPHICS_OUTPUT_PROTOCOL* const gop =
        choose_protocol(gop_guid, handles.get(), handle_count(size));
    if (gop == nullptr) {
        return EFI_NOT_FOUND;
    }

    // From here on every problem is reported and the mode the firmware reports described.
    const uint32_t target = requested_mode(gop);
    if (target != gop->Mode->Mode) {
        if (status(gop->SetMode(gop, target)).is_error()) {
            print_message(MESSAGE_ERROR "ERROR: Failed to set requested mode\n");
        }
    }
    fill_framebuffer_table(table, *gop->Mode);
    return EFI_SUCCESS;
}

} // namespace pelko::efi
