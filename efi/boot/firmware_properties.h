// What the firmware's two properties tables ask of the runtime virtual map: a one-to-one
// mapping (EFI_PROPERTIES_TABLE), or none at all when SetVirtualAddressMap is not offered
// (EFI_RT_PROPERTIES_TABLE).
#pragma once

namespace pelko::efi {

// Sets flat_mapping_flag from the properties table (0 without one), and novamap_flag when
// the runtime-properties table lacks SetVirtualAddressMap; novamap_flag is never cleared, and
// a missing runtime-properties table offers every service.
void apply_firmware_properties();

} // namespace pelko::efi
