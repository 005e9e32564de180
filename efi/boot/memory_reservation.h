// The memory-reservation table handed to the kernel: an empty list, which the kernel may
// extend. The entry installs it once and never changes or frees it.
#pragma once

#include "efi_guid.h"

#include <stdint.h>

// 888eb0c6-8ede-4ff5-a8f0-9aee5cb977c2
constexpr EFI_GUID memory_reservation_table_guid = {
    0x888eb0c6, 0x8ede, 0x4ff5, {0xa8, 0xf0, 0x9a, 0xee, 0x5c, 0xb9, 0x77, 0xc2}};

namespace pelko::efi {

// 16 bytes of EfiLoaderData pool, all written as 0: the empty list.
struct reservation_list_head {
    uint32_t size;
    uint32_t count;
    uint64_t next;
};
static_assert(sizeof(reservation_list_head) == 16);

// Allocates and installs the table. A failure of either step is reported and is no failure
// of the boot; a record that could not be installed is freed again.
void install_memory_reservation_table();

} // namespace pelko::efi
