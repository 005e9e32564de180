// The one pointer through which the UEFI side reaches the firmware. The entry point stores
// the table it was given here before anything else runs; every firmware call reads it
// afresh, so a test can swap the table, or a protocol in it, between calls.
#pragma once

#include "efi_system_table.h"

extern "C" EFI_SYSTEM_TABLE* system_table;
