// The virtual addresses of the runtime services' memory, chosen once the final memory map
// is read, and the list of those regions that SetVirtualAddressMap is given.
#pragma once

#include "efi_base.h"
#include "efi_memory.h"

#include <stdint.h>

namespace pelko::efi {

// Where packing starts: 0x20000000. Read once per run, never changed.
extern uint64_t virtual_base;
// The firmware's request for a one-to-one runtime mapping (bit 0 of its properties table's
// MemoryProtectionAttribute), 0 at load; set by the entry.
extern uint8_t flat_mapping_flag;

// Gives every descriptor of map marked EFI_MEMORY_RUNTIME its VirtualStart, in place, and
// copies those descriptors whole (entry_size bytes) into runtime_descriptors in map order,
// *count being their number. Regions are packed upward from virtual_base, each on a 64 KiB
// boundary keeping its offset inside 64 KiB, or on a 2 MiB boundary when it starts on one
// and spans at least 2 MiB. With flat_mapping_flag every VirtualStart is its PhysicalStart;
// with novamap_flag too, and nothing is copied. Every run starts again from virtual_base,
// so a second run over the same map gives the same addresses and copies.
//
// runtime_descriptors holds capacity descriptors of entry_size bytes, and no copy goes past
// them: false when the runtime descriptors did not all fit (*count is then the number
// written, every VirtualStart of map is still set), true otherwise. Makes no firmware call
// and allocates nothing: it runs between the last GetMemoryMap and ExitBootServices.
// entry_size must be at least sizeof(EFI_MEMORY_DESCRIPTOR).
[[nodiscard]] bool build_runtime_virtual_map(EFI_MEMORY_DESCRIPTOR* map, UINTN map_size,
                                             UINTN entry_size,
                                             EFI_MEMORY_DESCRIPTOR* runtime_descriptors,
                                             UINTN capacity, INT32* count);

} // namespace pelko::efi
