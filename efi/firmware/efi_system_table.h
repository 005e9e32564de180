// The system table the firmware hands to the entry point, and its configuration tables.
#pragma once

#include "efi_base.h"
#include "efi_boot_services.h"
#include "efi_guid.h"
#include "efi_runtime_services.h"
#include "efi_table_header.h"
#include "efi_text_protocols.h"

#define EFI_SYSTEM_TABLE_SIGNATURE 0x5453595320494249ull // "IBI SYST"

// One entry is found by comparing VendorGuid, which also tells what type VendorTable points to.
typedef struct {
    EFI_GUID VendorGuid;
    VOID* VendorTable;
} EFI_CONFIGURATION_TABLE;

typedef struct {
    EFI_TABLE_HEADER Hdr;
    CHAR16* FirmwareVendor;
    UINT32 FirmwareRevision;
    EFI_HANDLE ConsoleInHandle;
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* ConIn;
    EFI_HANDLE ConsoleOutHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* ConOut;
    EFI_HANDLE StandardErrorHandle;
    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* StdErr;
    EFI_RUNTIME_SERVICES* RuntimeServices;
    EFI_BOOT_SERVICES* BootServices;
    // This counts the elements of the ConfigurationTable array, not bytes, and so bounds a search
    // through it. Both fields have to be read together, because installing a table can change
    // them.
    UINTN NumberOfTableEntries;
    EFI_CONFIGURATION_TABLE* ConfigurationTable;
} EFI_SYSTEM_TABLE;
