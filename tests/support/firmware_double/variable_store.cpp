/*
 * Keeps firmware variables in a vector and answers GetVariable from it. A variable is identified
 * by name and vendor GUID together, and the gate's phase decides which ones a caller can see.
 */
#include "variable_store.h"

#include <algorithm>
#include <cstring>

namespace pelko::testing {

using efi::same_guid;

void variable_store::set(std::u16string_view name, const EFI_GUID& vendor, UINT32 attributes,
                         std::vector<UINT8> data) {
    // Removing the old entry first keeps each name and vendor pair unique.
    erase(name, vendor);
    variables_.push_back({std::u16string(name), vendor, attributes, std::move(data)});
}

void variable_store::erase(std::u16string_view name, const EFI_GUID& vendor) {
    std::erase_if(variables_,
                  [&](const variable& v) { return v.name == name && same_guid(v.vendor, vendor); });
}

EFI_STATUS variable_store::get_variable(const CHAR16* name, const EFI_GUID* vendor,
                                        UINT32* attributes, UINTN* data_size, VOID* data) const {
    if (name == nullptr || vendor == nullptr || data_size == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    const std::u16string_view wanted(name);
    // Once boot services have ended, a variable without runtime access is reported as not found.
    const bool runtime_only = gate_.phase() == firmware_phase::boot_services_ended;
    const auto found = std::find_if(variables_.begin(), variables_.end(), [&](const variable& v) {
        return v.name == wanted && same_guid(v.vendor, *vendor) &&
               (!runtime_only || (v.attributes & EFI_VARIABLE_RUNTIME_ACCESS) != 0);
    });
    if (found == variables_.end()) {
        return EFI_NOT_FOUND;
    }
    if (attributes != nullptr) {
        *attributes = found->attributes;
    }
    // Tested before data, so a size query may pass NULL: for a 4-byte variable, size 0 comes back
    // as 4. The attributes are already written by then.
    if (*data_size < found->data.size()) {
        *data_size = found->data.size();
        return EFI_BUFFER_TOO_SMALL;
    }
    if (data == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    std::memcpy(data, found->data.data(), found->data.size());
    *data_size = found->data.size();
    return EFI_SUCCESS;
}

} // namespace pelko::testing
