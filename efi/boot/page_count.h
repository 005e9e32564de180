// Page arithmetic of the page routines, in 64 bits: a byte size just below 4 GiB rounds up
// to 2^20 pages instead of wrapping to none.
#pragma once

#include "efi_base.h"

namespace pelko::efi {

constexpr UINTN page_size = 0x1000;
constexpr unsigned page_shift = 12;

constexpr UINT64 pages_for(UINT64 bytes) {
    return (bytes + page_size - 1) >> page_shift;
}

constexpr UINT64 round_up_to_pages(UINT64 bytes) {
    return pages_for(bytes) << page_shift;
}

static_assert(page_size == UINTN{1} << page_shift);
static_assert(pages_for(0xfffff001) == 0x100000 && pages_for(1) == 1 && pages_for(4097) == 2);

} // namespace pelko::efi
