// The generic node header that every device-path node starts with.
#pragma once

#include "efi_base.h"

typedef struct {
    UINT8 Type;
    UINT8 SubType;
    UINT8 Length[2];
} EFI_DEVICE_PATH_PROTOCOL;
