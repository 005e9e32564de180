#include "initrd.h"

#include "boot_services.h"
#include "console_output.h"
#include "efi_load_file2.h"
#include "page_allocation.h"

namespace pelko::efi {

status load_initrd_via_load_file2(EFI_LOADED_IMAGE_PROTOCOL*, UINTN* initrd_addr,
                                  UINTN* initrd_size, UINTN, UINTN hard_limit,
                                  UINTN* allocated_size) {
    if (initrd_addr == nullptr || initrd_size == nullptr || allocated_size == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    const auto no_initrd = [&] {
        *initrd_addr = 0;
        *initrd_size = 0;
        *allocated_size = 0;
        return status(EFI_SUCCESS);
    };

    // The firmware only reads the path; it moves the pointer past the nodes it matched, and
    // what is left (the end node) is the path the provider is asked for.
    auto* path = const_cast<EFI_DEVICE_PATH_PROTOCOL*>(&initrd_media_path.vendor.Header);
    EFI_HANDLE provider_handle = nullptr;
    status s = locate_device_path<EFI_LOAD_FILE2_PROTOCOL>(&path, &provider_handle);
    if (s == EFI_NOT_FOUND) {
        return no_initrd();
    }
    if (s.is_error()) {
        return s;
    }
    EFI_LOAD_FILE2_PROTOCOL* provider = nullptr;
    s = handle_protocol(provider_handle, &provider);
    if (s == EFI_NOT_FOUND) {
        return no_initrd();
    }
    if (s.is_error()) {
        return s;
    }

    // Only "buffer too small" tells the size; a provider that loads into no buffer has
    // nothing to give.
    UINTN size = 0;
    s = provider->LoadFile(provider, path, false, &size, nullptr);
    if (s != EFI_BUFFER_TOO_SMALL) {
        return EFI_LOAD_ERROR;
    }
    const UINTN probed_size = size;
    UINTN address = 0;
    s = allocate_pages_below(probed_size, &address, hard_limit);
    if (s == EFI_NOT_FOUND) {
        return no_initrd();
    }
    if (s.is_error()) {
        return s;
    }
    owned_pages pages(probed_size, address);

    // A load that claims more than the pages hold has written, or describes, memory the
    // initrd does not own.
    s = provider->LoadFile(provider, path, false, &size, reinterpret_cast<VOID*>(address));
    if (s.is_error() || size > probed_size) {
        return EFI_LOAD_ERROR;
    }
    pages.disarm();
    *initrd_addr = address;
    *initrd_size = size;
    *allocated_size = probed_size;
    print_message(MESSAGE_INFO "Loaded initrd from PELKO_EFI_INITRD_MEDIA_GUID device path\n");
    return EFI_SUCCESS;
}

} // namespace pelko::efi
