/*
 * Turns two optional firmware tables into the flags flat_mapping_flag and novamap_flag. The first
 * is assigned on every call, so a value set earlier does not survive it.
 */
#include "firmware_properties.h"

#include "boot_options.h"
#include "configuration_table.h"
#include "efi_firmware_tables.h"
#include "runtime_map.h"

namespace pelko::efi {

void apply_firmware_properties() {
    const auto* properties = static_cast<const EFI_PROPERTIES_TABLE*>(
        find_configuration_table(EFI_PROPERTIES_TABLE_GUID));
    flat_mapping_flag = properties != nullptr &&
                        (properties->MemoryProtectionAttribute &
                         EFI_PROPERTIES_RUNTIME_MEMORY_PROTECTION_NON_EXECUTABLE_PE_DATA) != 0;

    const auto* runtime = static_cast<const EFI_RT_PROPERTIES_TABLE*>(
        find_configuration_table(EFI_RT_PROPERTIES_TABLE_GUID));
    // The null test guards the read. A mask of 0 offers no service at all and so sets the flag
    // too.
    if (runtime != nullptr &&
        (runtime->RuntimeServicesSupported & EFI_RT_SUPPORTED_SET_VIRTUAL_ADDRESS_MAP) == 0) {
        novamap_flag = 1;
    }
}

} // namespace pelko::efi
