// The header that starts the system table and the two service tables.
#pragma once

#include "efi_base.h"

typedef struct {
    UINT64 Signature;
    UINT32 Revision;
    UINT32 HeaderSize;
    UINT32 CRC32;
    UINT32 Reserved;
} EFI_TABLE_HEADER;

// The revision of the firmware interface these tables describe (2.70).
#define EFI_2_70_SYSTEM_TABLE_REVISION ((2u << 16) | 70u)
