// The processor check of the firmware path and the processor-state record it publishes: the
// mode and control register the firmware started the image with, and those at the exit from
// boot services, for the kernel to find under processor_state_table_guid.
#pragma once

#include "efi_base.h"
#include "efi_guid.h"
#include "efi_status.h"

#include <stdint.h>

// ef79e4aa-3c3d-4989-b902-07a943e550d2
constexpr EFI_GUID processor_state_table_guid = {
    0xef79e4aa, 0x3c3d, 0x4989, {0xb9, 0x02, 0x07, 0xa9, 0x43, 0xe5, 0x50, 0xd2}};

namespace pelko::efi {

// 16 bytes of EfiLoaderData pool, little-endian. The exit fields hold values only once
// record_exit_cpu_state has run.
struct processor_state_record {
    uint32_t entry_cpsr;
    uint32_t entry_sctlr; // HSCTLR when the entry mode was HYP
    uint32_t exit_cpsr;
    uint32_t exit_sctlr; // HSCTLR when the mode at the exit is HYP
};
static_assert(sizeof(processor_state_record) == 16);

// The installed record; NULL until check_cpu_and_install_state has succeeded.
extern processor_state_record* processor_state_record_ptr;

// Reports the mode and MMU state the firmware started the image in, installs the record with
// them, and refuses a processor without the long-descriptor translation format (LPAE),
// taking the table away again. EFI_SUCCESS with the table installed; the status of a failed
// AllocatePool or InstallConfigurationTable; EFI_UNSUPPORTED for a processor without LPAE.
// Every failure prints its message and leaves no table and no record behind.
[[nodiscard]] status check_cpu_and_install_state();

// Writes the exit fields of the record: after ExitBootServices, so it calls nothing.
void record_exit_cpu_state();

} // namespace pelko::efi
