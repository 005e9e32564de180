// The loaded-image protocol through which the image finds its load options and base.
#pragma once

#include "efi_base.h"
#include "efi_boot_services.h"
#include "efi_device_path.h"
#include "efi_memory.h"
#include "efi_system_table.h"

// Describes a running image to itself: handle_protocol on the image's own handle yields this
// record, which leads to its load options, its place in memory and the device it came from.
#define EFI_LOADED_IMAGE_PROTOCOL_REVISION 0x1000u

typedef struct {
    UINT32 Revision;
    EFI_HANDLE ParentHandle;
    EFI_SYSTEM_TABLE* SystemTable;
    EFI_HANDLE DeviceHandle;
    EFI_DEVICE_PATH_PROTOCOL* FilePath;
    VOID* Reserved;
    // Counts bytes, not characters: UTF-16 options of 10 units give 20.
    UINT32 LoadOptionsSize;
    VOID* LoadOptions;
    // Where the image was actually loaded.
    VOID* ImageBase;
    UINT64 ImageSize;
    EFI_MEMORY_TYPE ImageCodeType;
    EFI_MEMORY_TYPE ImageDataType;
    EFI_IMAGE_UNLOAD Unload;
} EFI_LOADED_IMAGE_PROTOCOL;

constexpr EFI_GUID EFI_LOADED_IMAGE_PROTOCOL_GUID = {
    0x5b1b31a1, 0x9562, 0x11d2, {0x8e, 0x3f, 0x00, 0xa0, 0xc9, 0x69, 0x72, 0x3b}};

template <>
struct pelko::efi::protocol_identity<EFI_LOADED_IMAGE_PROTOCOL> {
    static constexpr EFI_GUID guid() { return EFI_LOADED_IMAGE_PROTOCOL_GUID; }
};
