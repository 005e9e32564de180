/*
 * Reads the memory map, passes it to a callback and leaves boot services with the key of that same
 * map, trying a second time when the firmware refuses the key. fill_memmap_properties has the
 * shape of such a callback: it builds the runtime descriptors and then records the map in the
 * tree's /chosen node. The flag in the result tells whether ExitBootServices has been called.
 */
#include "boot_marks.h"
#include "boot_options.h"
#include "boot_services.h"
#include "boot_tree.h"
#include "pci_bus_master.h"
#include "runtime_map.h"

#include <libfdt.h>

namespace pelko::efi {
namespace {

// fdt_setprop_inplace never resizes the tree, so the property must already exist with exactly 4
// bytes here, or 8 in the overload below; otherwise the result is false.
bool set_in_place(void* tree, int node, const char* name, UINT32 value) {
    const fdt32_t be = cpu_to_fdt32(value);
    return fdt_setprop_inplace(tree, node, name, &be, sizeof be) == 0;
}

bool set_in_place(void* tree, int node, const char* name, UINT64 value) {
    const fdt64_t be = cpu_to_fdt64(value);
    return fdt_setprop_inplace(tree, node, name, &be, sizeof be) == 0;
}

} // namespace

exit_result exit_boot_services_with_map(EFI_HANDLE image_handle, const memory_map_ref& map,
                                        void* context, exit_callback callback) {
    // Runs before the map is read, so that whatever it changes in the map is already in the key.
    if (disable_early_pci_dma_flag != 0) {
        disable_pci_bus_mastering();
    }
    status s = fetch_memory_map(map);
    if (s.is_error()) {
        return {s, false};
    }
    s = callback(map, context);
    if (s.is_error()) {
        // Boot services are still whole here, so the buffer can go back to the pool; the error
        // returns after the exit call leave it allocated.
        free_pool(*map.buffer);
        return {s, false};
    }

    take_boot_mark(mark_exit);
    s = exit_boot_services(image_handle, *map.key);
    // Only a stale key earns a second attempt; success and every other status are final.
    if (!(s == EFI_INVALID_PARAMETER)) {
        return {s, true};
    }
    // The map changed since it was read: read it again into the buffer already held, which
    // keeps room for more descriptors, and try once more.
    *map.size = *map.capacity;
    s = get_memory_map(map.size, *map.buffer, map.key, map.entry_size, map.entry_version);
    if (s.is_error()) {
        return {s, true};
    }
    // The descriptors and the size may differ now, so what the callback derived from the first map
    // has to be derived again.
    s = callback(map, context);
    if (s.is_error()) {
        return {s, true};
    }
    return {exit_boot_services(image_handle, *map.key), true};
}

status fill_memmap_properties(const memory_map_ref& map, void* context) {
    const exit_context& c = *static_cast<exit_context*>(context);
    if (!build_runtime_virtual_map(*map.buffer, *map.size, *map.entry_size, c.runtime_descriptors,
                                   c.runtime_capacity, c.runtime_descriptor_count)) {
        return EFI_LOAD_ERROR;
    }
    const int chosen = fdt_path_offset(c.tree, "/chosen");
    if (chosen < 0) {
        return EFI_LOAD_ERROR;
    }
    // The cast picks the overload: 8 bytes for the address, 4 for the others. The chain stops at
    // the first failure, and earlier properties keep their new values.
    const bool written =
        set_in_place(c.tree, chosen, "pelko,uefi-mmap-start",
                     UINT64{reinterpret_cast<UINTN>(*map.buffer)}) &&
        set_in_place(c.tree, chosen, "pelko,uefi-mmap-size", UINT32{*map.size}) &&
        set_in_place(c.tree, chosen, "pelko,uefi-mmap-desc-size", UINT32{*map.entry_size}) &&
        set_in_place(c.tree, chosen, "pelko,uefi-mmap-desc-ver", UINT32{*map.entry_version});
    return written ? EFI_SUCCESS : EFI_LOAD_ERROR;
}

} // namespace pelko::efi
