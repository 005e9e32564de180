#include "secure_boot.h"

#include "console_output.h"
#include "efi_runtime_services.h"
#include "runtime_services.h"

namespace pelko::efi {
namespace {

// The vendor under which the shim keeps its own view of the Secure Boot state.
constexpr EFI_GUID mok_state_guid = {
    0x605dab50, 0xe046, 0x4300, {0xab, 0xb6, 0x3d, 0xd8, 0x10, 0xdd, 0x8b, 0x23}};

// Each variable is read as one byte. The size goes in afresh for every read: a failed read
// may have written the size the value needs, which the next read's one-byte buffer lacks.
status read_byte_variable(const CHAR16* name, const EFI_GUID& vendor, UINT32* attributes,
                          UINT8* value) {
    UINTN size = sizeof *value;
    return get_variable(name, vendor, attributes, &size, value);
}

} // namespace

secure_boot_state query_secure_boot_state() {
    UINT8 secure_boot = 0;
    const status read =
        read_byte_variable(u"SecureBoot", EFI_GLOBAL_VARIABLE, nullptr, &secure_boot);
    if (read == EFI_NOT_FOUND) {
        return secure_boot_disabled;
    }
    if (read.is_error()) {
        print_message(MESSAGE_ERROR "ERROR: Could not determine UEFI Secure Boot status.\n");
        return secure_boot_unknown;
    }

    // A firmware without the variable is not in setup mode: the byte stays 0.
    UINT8 setup_mode = 0;
    (void)read_byte_variable(u"SetupMode", EFI_GLOBAL_VARIABLE, nullptr, &setup_mode);
    if (secure_boot == 0 || setup_mode == 1) {
        return secure_boot_disabled;
    }

    // The shim's "validation off" counts only from a volatile variable: one stored in
    // non-volatile memory could have been left there by anyone.
    UINT32 attributes = 0;
    UINT8 mok_state = 0;
    const status mok = read_byte_variable(u"MokSBStateRT", mok_state_guid, &attributes, &mok_state);
    if (!mok.is_error() && (attributes & EFI_VARIABLE_NON_VOLATILE) == 0 && mok_state == 1) {
        return secure_boot_disabled;
    }

    print_message(MESSAGE_INFO "UEFI Secure Boot is enabled.\n");
    return secure_boot_enabled;
}

} // namespace pelko::efi
