// The number of handles in a buffer that LocateHandle filled, whose size it reports in bytes.
#pragma once

#include "efi_base.h"

namespace pelko::efi {

// A handle is as wide as a pointer; the count is taken by a shift, the image has no divider.
inline constexpr unsigned handle_shift = sizeof(EFI_HANDLE) == 8 ? 3 : 2;
static_assert(sizeof(EFI_HANDLE) == 1u << handle_shift);

constexpr UINTN handle_count(UINTN buffer_bytes) {
    return buffer_bytes >> handle_shift;
}

} // namespace pelko::efi
