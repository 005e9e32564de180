// Looking up a configuration table the firmware, or an earlier step, installed.
#pragma once

#include "efi_guid.h"

namespace pelko::efi {

// The VendorTable of the first entry of the system table's array whose VendorGuid is guid,
// or NULL. Reads the array only; the table belongs to whoever installed it.
void* find_configuration_table(EFI_GUID guid);

} // namespace pelko::efi
