#include "platform_check.h"

#include "arch.h"
#include "boot_services.h"
#include "console_output.h"
#include "cpu_registers.h"
#include "owned_pool.h"

// .data, as every variable of the UEFI side.
[[gnu::section(
    ".data")]] pelko::efi::processor_state_record* pelko::efi::processor_state_record_ptr = nullptr;

namespace pelko::efi {
namespace {

bool in_hyp_mode(UINT32 cpsr) {
    return (cpsr & PSR_MODE_MASK) == PSR_MODE_HYP;
}

// The control register that rules the mode the processor is in.
UINT32 control_register(UINT32 cpsr) {
    return in_hyp_mode(cpsr) ? read_hsctlr() : read_sctlr();
}

// ID_MMFR0's VMSA field: 5 (long descriptors), 6 and 7 (and later additions of the same
// line) have LPAE; 0 to 4 do not, and 8 to 15 are not of that line.
bool has_lpae(UINT32 id_mmfr0) {
    const UINT32 vmsa = id_mmfr0 & ID_MMFR0_VMSA;
    return vmsa > 4 && (vmsa & 8) == 0;
}

} // namespace

status check_cpu_and_install_state() {
    const UINT32 cpsr = read_cpsr();
    const bool hyp = in_hyp_mode(cpsr);
    const UINT32 control = control_register(cpsr);
    print_message(MESSAGE_INFO "Entering in %s mode with MMU %sabled\n", hyp ? "HYP" : "SVC",
                  (control & SCTLR_M) != 0 ? "en" : "dis");

    // Freed on every failure; published in processor_state_record_ptr only on success.
    owned_pool<processor_state_record> record;
    status s = record.allocate(EfiLoaderData, sizeof(processor_state_record));
    if (s.is_error()) {
        print_message(MESSAGE_ERROR "ERROR: allocate_pool() failed\n");
        return s;
    }
    record->entry_cpsr = cpsr;
    record->entry_sctlr = control;

    s = install_configuration_table(processor_state_table_guid, record.get());
    if (s.is_error()) {
        print_message(MESSAGE_ERROR "ERROR: install_configuration_table() failed\n");
        return s;
    }

    if (!has_lpae(read_id_mmfr0())) {
        print_message(MESSAGE_ERROR "ERROR: This LPAE kernel is not supported by your CPU\n");
        // The table goes before the record it points to.
        (void)install_configuration_table(processor_state_table_guid, nullptr);
        return EFI_UNSUPPORTED;
    }
    processor_state_record_ptr = record.release();
    return EFI_SUCCESS;
}

void record_exit_cpu_state() {
    processor_state_record* record = processor_state_record_ptr;
    const UINT32 cpsr = read_cpsr();
    record->exit_cpsr = cpsr;
    record->exit_sctlr = control_register(cpsr);
}

} // namespace pelko::efi
