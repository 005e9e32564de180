// The firmware's variables, for GetVariable. After boot services have ended only variables
// with EFI_VARIABLE_RUNTIME_ACCESS are visible, as on real firmware.
#pragma once

#include "call_gate.h"
#include "efi_runtime_services.h"

#include <string>
#include <vector>

namespace pelko::testing {

class variable_store {
  public:
    explicit variable_store(const call_gate& gate) : gate_(gate) {}

    // Creates or replaces a variable.
    void set(std::u16string_view name, const EFI_GUID& vendor, UINT32 attributes,
             std::vector<UINT8> data);
    void erase(std::u16string_view name, const EFI_GUID& vendor);

    // The service: the value into Data when DataSize is large enough, else
    // EFI_BUFFER_TOO_SMALL with the size needed; the attributes in both cases when asked for.
    EFI_STATUS get_variable(const CHAR16* name, const EFI_GUID* vendor, UINT32* attributes,
                            UINTN* data_size, VOID* data) const;

  private:
    struct variable {
        std::u16string name;
        EFI_GUID vendor;
        UINT32 attributes;
        std::vector<UINT8> data;
    };

    const call_gate& gate_;
    std::vector<variable> variables_;
};

} // namespace pelko::testing
