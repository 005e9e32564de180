// The option parser of the firmware path: it reads the command line once per boot and sets
// the log level (console_output.h) and the option flags that later steps read.
#pragma once

#include "efi_status.h"

#include <stdint.h>

extern "C" {

// Each 0 or 1, 0 at load; nothing resets them.
// "noinitrd": no initial RAM disk is loaded.
extern uint8_t noinitrd_flag;
// Assigned by every "efi" value, 1 when it lists "novamap": no virtual map is set up for the
// runtime services. The entry may set it too, never clear it.
extern uint8_t novamap_flag;
// "efi=disable_early_pci_dma" (undone by a later "no_disable_early_pci_dma"): bus mastering
// of PCI devices is turned off before the final memory map is read.
extern uint8_t disable_early_pci_dma_flag;
}

namespace pelko::efi {

// Parses the NUL-terminated command line (at most its first 1023 bytes) on a private pool
// copy, leaving the text itself untouched. A NULL cmdline is success with nothing changed.
// The only failure is the copy's AllocatePool, whose status is returned with no global
// changed. Prints nothing; unknown options and items are skipped.
[[nodiscard]] status parse_boot_options(const char* cmdline);

} // namespace pelko::efi
