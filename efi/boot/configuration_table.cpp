/*
 * Compares whole GUIDs byte for byte from the front of the array, so the first of duplicate
 * entries wins and an empty array gives null.
 */
#include "configuration_table.h"

#include "primitives.h"
#include "system_table.h"

namespace pelko::efi {

void* find_configuration_table(EFI_GUID guid) {
    const UINTN entries = system_table->NumberOfTableEntries;
    const EFI_CONFIGURATION_TABLE* const tables = system_table->ConfigurationTable;
    for (UINTN i = 0; i < entries; ++i) {
        if (memcmp(&tables[i].VendorGuid, &guid, sizeof guid) == 0) {
            return tables[i].VendorTable;
        }
    }
    return nullptr;
}

} // namespace pelko::efi
