#include "boot_services.h"
#include "memory_map.h"
#include "owned_pool.h"
#include "page_allocation.h"
#include "page_count.h"

namespace pelko::efi {
namespace {

constexpr UINT64 four_gib = UINT64{1} << 32;

} // namespace

status allocate_first_fit_above(UINTN size, UINTN align, UINTN* addr, UINTN min) {
    EFI_MEMORY_DESCRIPTOR* map = nullptr;
    UINTN map_size = 0;
    UINTN entry_size = 0;
    UINTN capacity = 0;
    const status read =
        fetch_memory_map({&map, &map_size, &entry_size, nullptr, nullptr, &capacity});
    if (!read.is_success()) {
        return read;
    }
    const owned_pool<EFI_MEMORY_DESCRIPTOR> held(map); // freed whatever the walk finds

    const UINT64 alignment = align < page_size ? page_size : align;
    // In 64 bits: a size just below 4 GiB rounds to 4 GiB, which then fits nowhere below it.
    const UINT64 rounded_size = round_up_to_pages(size);
    const UINTN pages = static_cast<UINTN>(rounded_size >> page_shift);

    for (const EFI_MEMORY_DESCRIPTOR& d : memory_map_view(map, map_size, entry_size)) {
        if (d.Type != EfiConventionalMemory || d.NumberOfPages < pages) {
            continue;
        }
        UINT64 start = d.PhysicalStart > min ? d.PhysicalStart : UINT64{min};
        // Tested before the rounding, which a start so high could carry past 2^64.
        if (start >= four_gib) {
            continue;
        }
        start = ((start - 1) | (alignment - 1)) + 1; // a start of 0 stays 0
        const UINT64 end = start + rounded_size;
        if (start >= four_gib || end >= four_gib ||
            end > d.PhysicalStart + (d.NumberOfPages << page_shift)) {
            continue;
        }
        EFI_PHYSICAL_ADDRESS address = start;
        const status taken = allocate_pages(AllocateAddress, EfiLoaderData, pages, &address);
        if (taken.is_success()) {
            *addr = static_cast<UINTN>(start);
            return taken;
        }
    }
    return EFI_NOT_FOUND;
}

} // namespace pelko::efi
