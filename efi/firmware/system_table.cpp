#include "system_table.h"

// bss belongs to the decompression side, whose head zeroes it only after the UEFI side has
// handed over; the UEFI side keeps its variables, zero-initialised ones too, in .data.
[[gnu::section(".data")]] EFI_SYSTEM_TABLE* system_table = nullptr;
