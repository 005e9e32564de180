// A bounded wait for one key stroke on the firmware's console input.
#pragma once

#include "efi_status.h"
#include "efi_text_protocols.h"

#include <stdint.h>

namespace pelko::efi {

// Waits at most timeout_us microseconds for a key stroke and reads it into *key:
// EFI_SUCCESS with the key; EFI_TIMEOUT when none came in time (*key untouched);
// EFI_UNSUPPORTED when the system table has no console input; otherwise the failing
// firmware call's status. The one timer event it uses is closed on every path.
[[nodiscard]] status await_keystroke(uint32_t timeout_us, EFI_INPUT_KEY* key);

} // namespace pelko::efi
