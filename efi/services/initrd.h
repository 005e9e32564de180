// The initial RAM disk, from the firmware environment's LoadFile2 provider on the initrd
// vendor media device path. There is no other way to load one.
#pragma once

#include "efi_base.h"
#include "efi_device_path.h"
#include "efi_guid.h"
#include "efi_loaded_image.h"
#include "efi_status.h"

namespace pelko::efi {

// 5568e427-68fc-4f3d-ac74-ca555231cc68: the vendor of the media node that names the initrd.
constexpr EFI_GUID PELKO_EFI_INITRD_MEDIA_GUID = {
    0x5568e427, 0x68fc, 0x4f3d, {0xac, 0x74, 0xca, 0x55, 0x52, 0x31, 0xcc, 0x68}};

// The device path a provider installs its LoadFile2 on: one vendor media node and the end.
struct initrd_device_path {
    VENDOR_DEVICE_PATH vendor;
    EFI_DEVICE_PATH_PROTOCOL end;
};
static_assert(sizeof(initrd_device_path) == 24);

constexpr initrd_device_path initrd_media_path = {
    {{MEDIA_DEVICE_PATH, MEDIA_VENDOR_DP, {sizeof(VENDOR_DEVICE_PATH), 0}},
     PELKO_EFI_INITRD_MEDIA_GUID},
    {END_DEVICE_PATH_TYPE, END_ENTIRE_DEVICE_PATH_SUBTYPE, {END_DEVICE_PATH_LENGTH, 0}}};

// Asks the provider for the initrd's size, takes EfiLoaderData pages for it below
// hard_limit and lets the provider fill them. On success *initrd_addr and *initrd_size are
// the pages and the bytes loaded, and *allocated_size the bytes the pages were taken for
// (the provider's announced size, never less than *initrd_size): release the pages with
// free_page_range(*allocated_size, *initrd_addr). With no provider (LocateDevicePath,
// HandleProtocol or the allocation answering EFI_NOT_FOUND) all three are 0 and the result
// is EFI_SUCCESS. EFI_INVALID_PARAMETER when an out pointer is NULL; EFI_LOAD_ERROR when the
// provider's probe or load fails, or when it claims to have loaded more than it announced;
// otherwise the failing call's status. On failure nothing is held and nothing is written.
// image and soft_limit are not used.
status load_initrd_via_load_file2(EFI_LOADED_IMAGE_PROTOCOL* image, UINTN* initrd_addr,
                                  UINTN* initrd_size, UINTN soft_limit, UINTN hard_limit,
                                  UINTN* allocated_size);

} // namespace pelko::efi
