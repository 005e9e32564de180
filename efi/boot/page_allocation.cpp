#include "page_allocation.h"

#include "boot_services.h"
#include "page_count.h"

namespace pelko::efi {

status allocate_pages_below(UINTN size, UINTN* addr, UINTN max) {
    if (size > largest_page_range) {
        return EFI_OUT_OF_RESOURCES;
    }
    // The last address of a whole page not above max, in 32 bits: max = 0xffffffff keeps
    // the whole space, a max on a page boundary ends the pages below it.
    const UINT32 highest = ((static_cast<UINT32>(max) + 1) & ~(page_size - 1)) - 1;
    EFI_PHYSICAL_ADDRESS address = highest;
    const status s = allocate_pages(AllocateMaxAddress, EfiLoaderData,
                                    static_cast<UINTN>(pages_for(size)), &address);
    if (s.is_success()) {
        *addr = static_cast<UINTN>(address);
    }
    return s;
}

void free_page_range(UINTN size, UINTN addr) {
    if (size == 0 || size > largest_page_range) {
        return;
    }
    free_pages(addr, static_cast<UINTN>(pages_for(size)));
}

status owned_pages::allocate_below(UINTN size, UINTN max) {
    reset();
    UINTN address = 0;
    const status s = allocate_pages_below(size, &address, max);
    if (s.is_success()) {
        size_ = size;
        address_ = address;
    }
    return s;
}

} // namespace pelko::efi
