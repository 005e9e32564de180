// Statuses in test messages by name ("EFI_NOT_FOUND"), not as bare numbers or bytes:
// GoogleTest finds these printers for EFI_STATUS and pelko::efi::status by argument lookup.
#pragma once

#include "efi_status.h"

#include <ostream>
#include <string>

namespace pelko::testing {

// The EFI_* name of a known code, else the code in hexadecimal.
std::string status_name(EFI_STATUS status);

} // namespace pelko::testing

void PrintTo(EFI_STATUS status, std::ostream* out);

namespace pelko::efi {
void PrintTo(status s, std::ostream* out);
} // namespace pelko::efi
