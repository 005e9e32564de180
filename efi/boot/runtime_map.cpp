#include "runtime_map.h"

#include "boot_options.h"
#include "memory_map.h"
#include "primitives.h"

namespace pelko::efi {

uint64_t virtual_base = 0x20000000;
// bss is the decompression side's and is zeroed only after the hand-over.
[[gnu::section(".data")]] uint8_t flat_mapping_flag = 0;

namespace {

constexpr UINT64 small_region_align = 0x10000;
constexpr UINT64 large_region_align = 0x200000;

constexpr UINT64 round_up(UINT64 value, UINT64 align) {
    return (value + align - 1) & ~(align - 1);
}

} // namespace

bool build_runtime_virtual_map(EFI_MEMORY_DESCRIPTOR* map, UINTN map_size, UINTN entry_size,
                               EFI_MEMORY_DESCRIPTOR* runtime_descriptors, UINTN capacity,
                               INT32* count) {
    *count = 0;
    UINT64 base = virtual_base;
    auto* slot = reinterpret_cast<UINT8*>(runtime_descriptors);
    UINTN copies = 0;
    bool all_fit = true;

    for (EFI_MEMORY_DESCRIPTOR& d : memory_map_view(map, map_size, entry_size)) {
        if ((d.Attribute & EFI_MEMORY_RUNTIME) == 0) {
            continue;
        }
        d.VirtualStart = d.PhysicalStart;
        if (novamap_flag != 0) {
            continue;
        }
        if (flat_mapping_flag == 0) {
            // The region measured from its 64 KiB boundary: the kernel maps it in 64 KiB
            // units, or in 2 MiB sections when it is aligned and large enough for them.
            const UINT64 start = d.PhysicalStart & ~(small_region_align - 1);
            const UINT64 size = (d.NumberOfPages << 12) + d.PhysicalStart - start;
            const bool large =
                (d.PhysicalStart & (large_region_align - 1)) == 0 && size >= large_region_align;
            base = round_up(base, large ? large_region_align : small_region_align);
            d.VirtualStart = base + (d.PhysicalStart & (small_region_align - 1));
            base += size;
        }
        if (copies == capacity) {
            all_fit = false;
            continue;
        }
        memcpy(slot, &d, entry_size);
        slot += entry_size;
        ++copies;
        *count = static_cast<INT32>(copies);
    }
    return all_fit;
}

} // namespace pelko::efi
