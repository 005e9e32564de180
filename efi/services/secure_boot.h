// Whether UEFI Secure Boot is in force, from the firmware's variables. Device-tree files
// named on the command line replace the firmware's tree only when it is known to be off.
#pragma once

#include <stdint.h>

namespace pelko::efi {

// No value is 0, so a state that was never asked for cannot pass for one of them.
enum secure_boot_state : uint32_t {
    secure_boot_unknown = 1,  // "SecureBoot" could not be read (and exists, or may)
    secure_boot_disabled = 2, // known to be off
    secure_boot_enabled = 3,  // every other case
};

// Reads "SecureBoot", then "SetupMode" and "MokSBStateRT" as far as the answer needs them.
// Prints an error for secure_boot_unknown and an information line for secure_boot_enabled;
// nothing else fails outward.
secure_boot_state query_secure_boot_state();

} // namespace pelko::efi
