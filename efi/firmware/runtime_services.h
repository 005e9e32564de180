// One typed helper per runtime service the UEFI side calls, in the manner of
// boot_services.h.
#pragma once

#include "efi_guid.h"
#include "efi_memory.h"
#include "efi_runtime_services.h"
#include "efi_status.h"
#include "system_table.h"

namespace pelko::efi {

inline EFI_RUNTIME_SERVICES* runtime_services() {
    return system_table->RuntimeServices;
}

// data_size is in and out: with too small a buffer the firmware answers EFI_BUFFER_TOO_SMALL
// and writes the size the value needs; attributes may be NULL.
inline status get_variable(const CHAR16* name, const EFI_GUID& vendor, UINT32* attributes,
                           UINTN* data_size, VOID* data) {
    return runtime_services()->GetVariable(name, &vendor, attributes, data_size, data);
}

inline status set_virtual_address_map(UINTN map_size, UINTN descriptor_size,
                                      UINT32 descriptor_version, EFI_MEMORY_DESCRIPTOR* map) {
    return runtime_services()->SetVirtualAddressMap(map_size, descriptor_size, descriptor_version,
                                                    map);
}

} // namespace pelko::efi
