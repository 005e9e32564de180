// Stopping PCI DMA before the exit from boot services, on the request "efi=disable_early_pci_dma".
#pragma once

namespace pelko::efi {

// Disconnects the firmware's drivers from every PCI function off bus 0 except VGA-compatible
// display controllers, then clears Bus Master Enable in the Command register of every
// PCI-to-PCI bridge. Failures are reported and skipped; nothing reaches the caller. Uses
// pool memory and frees it before returning: call it before reading the map for the exit.
void disable_pci_bus_mastering();

} // namespace pelko::efi
