// The protocol through which a provider hands over a file that is not on a file system (the
// initial RAM disk). LoadFile with a NULL Buffer, or one that is too small, answers
// EFI_BUFFER_TOO_SMALL and writes the size it needs to BufferSize.
#pragma once

#include "efi_base.h"
#include "efi_device_path.h"
#include "efi_guid.h"
#include "efi_status.h"

typedef struct EFI_LOAD_FILE2_PROTOCOL EFI_LOAD_FILE2_PROTOCOL;

// BootPolicy must be FALSE for this protocol.
typedef EFI_STATUS(EFIAPI* EFI_LOAD_FILE2)(EFI_LOAD_FILE2_PROTOCOL* This,
                                           EFI_DEVICE_PATH_PROTOCOL* FilePath, BOOLEAN BootPolicy,
                                           UINTN* BufferSize, VOID* Buffer);

struct EFI_LOAD_FILE2_PROTOCOL {
    EFI_LOAD_FILE2 LoadFile;
};

constexpr EFI_GUID EFI_LOAD_FILE2_PROTOCOL_GUID = {
    0x4006c0c1, 0xfcb3, 0x403e, {0x99, 0x6d, 0x4a, 0x6c, 0x87, 0x24, 0xe0, 0x6d}};

template <>
struct pelko::efi::protocol_identity<EFI_LOAD_FILE2_PROTOCOL> {
    static constexpr EFI_GUID guid() { return EFI_LOAD_FILE2_PROTOCOL_GUID; }
};
