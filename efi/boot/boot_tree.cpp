#include "boot_tree.h"

#include "boot_marks.h"
#include "boot_options.h"
#include "boot_services.h"
#include "console_output.h"
#include "owned_pool.h"
#include "page_allocation.h"
#include "runtime_services.h"
#include "system_table.h"

#include <libfdt.h>
#include <string.h>

namespace pelko::efi {
namespace {

// The placeholders the exit callback overwrites in place: same name, same length.
constexpr UINT64 placeholder64 = 0xffffffffffffffffULL;
constexpr UINT32 placeholder32 = 0xffffffffU;
constexpr UINTN below_4g = 0xffffffff;
constexpr UINT32 generated_cells = 2;

int set_u32(void* tree, int node, const char* name, UINT32 value) {
    const fdt32_t be = cpu_to_fdt32(value);
    return fdt_setprop(tree, node, name, &be, sizeof be);
}

int set_u64(void* tree, int node, const char* name, UINT64 value) {
    const fdt64_t be = cpu_to_fdt64(value);
    return fdt_setprop(tree, node, name, &be, sizeof be);
}

// The source tree copied into the pages at tree, or an empty tree with two address and two
// size cells. false after the message of a bad source tree, or when libfdt refuses.
bool open_tree(void* tree, const void* source, UINTN source_size) {
    if (source == nullptr) {
        if (fdt_create_empty_tree(tree, boot_tree_size) != 0) {
            return false;
        }
        const int root = fdt_path_offset(tree, "/");
        (void)set_u32(tree, root, "#address-cells", generated_cells);
        (void)set_u32(tree, root, "#size-cells", generated_cells);
        return true;
    }
    if (fdt_check_header(source) != 0) {
        print_message(MESSAGE_ERROR "ERROR: Device Tree header not valid!\n");
        return false;
    }
    if (source_size != 0 && source_size < fdt_totalsize(source)) {
        print_message(MESSAGE_ERROR "ERROR: Truncated device tree! foo!\n");
        return false;
    }
    return fdt_open_into(source, tree, boot_tree_size) == 0;
}

// The kernel's inputs in /chosen, the memory map's as placeholders. false when /chosen or a
// property cannot be written.
bool write_chosen(void* tree, UINT64 initrd_addr, UINT64 initrd_size, const char* cmdline) {
    int chosen = fdt_subnode_offset(tree, 0, "chosen");
    if (chosen < 0) {
        chosen = fdt_add_subnode(tree, 0, "chosen");
        if (chosen < 0) {
            return false;
        }
    }
    if (cmdline != nullptr) {
        const UINTN length = strlen(cmdline);
        if (length != 0 && fdt_setprop(tree, chosen, "bootargs", cmdline, length + 1) != 0) {
            return false;
        }
    }
    if (initrd_size != 0) {
        if (set_u64(tree, chosen, "pelko,initrd-start", initrd_addr) != 0 ||
            set_u64(tree, chosen, "pelko,initrd-end", initrd_addr + initrd_size) != 0) {
            return false;
        }
    }
    // Adding properties moves nodes: look /chosen up again. A failed lookup shows as the
    // next property's failure.
    chosen = fdt_subnode_offset(tree, 0, "chosen");
    return set_u64(tree, chosen, "pelko,uefi-system-table",
                   reinterpret_cast<UINTN>(system_table)) == 0 &&
           set_u64(tree, chosen, "pelko,uefi-mmap-start", placeholder64) == 0 &&
           set_u32(tree, chosen, "pelko,uefi-mmap-size", placeholder32) == 0 &&
           set_u32(tree, chosen, "pelko,uefi-mmap-desc-size", placeholder32) == 0 &&
           set_u32(tree, chosen, "pelko,uefi-mmap-desc-ver", placeholder32) == 0 &&
           (!boot_marks_taken || add_boot_marks(tree, chosen) == 0);
}

bool write_boot_tree(void* tree, const void* source, UINTN source_size, UINT64 initrd_addr,
                     UINT64 initrd_size, const char* cmdline) {
    if (!open_tree(tree, source, source_size)) {
        return false;
    }
    // The kernel reserves what it needs itself; the memory nodes stay as they are.
    for (int n = fdt_num_mem_rsv(tree) - 1; n >= 0; --n) {
        (void)fdt_del_mem_rsv(tree, n);
    }
    return write_chosen(tree, initrd_addr, initrd_size, cmdline);
}

// SetVirtualAddressMap refused: the runtime regions stay at their physical addresses,
// which the kernel learns from VirtualStart 0 in the final map.
void clear_virtual_starts(EFI_MEMORY_DESCRIPTOR* map, UINTN map_size, UINTN entry_size) {
    for (EFI_MEMORY_DESCRIPTOR& d : memory_map_view(map, map_size, entry_size)) {
        if ((d.Attribute & EFI_MEMORY_RUNTIME) != 0) {
            d.VirtualStart = 0;
        }
    }
}

} // namespace

exit_result build_boot_tree_and_exit(EFI_HANDLE image_handle, UINTN* new_tree, UINT64 initrd_addr,
                                     UINT64 initrd_size, const char* cmdline,
                                     const void* source_tree, UINTN source_tree_size,
                                     final_memory_map* handed) {
    // One record for both maps: the first map's buffer becomes the runtime descriptors, the
    // second is the final map.
    EFI_MEMORY_DESCRIPTOR* first_map = nullptr;
    EFI_MEMORY_DESCRIPTOR* final_map = nullptr;
    UINTN map_size = 0;
    UINTN entry_size = 0;
    UINT32 entry_version = 0;
    UINTN key = 0;
    UINTN capacity = 0;
    memory_map_ref map{&first_map, &map_size, &entry_size, &entry_version, &key, &capacity};

    status s = fetch_memory_map(map);
    if (s.is_error()) {
        print_message(MESSAGE_ERROR "ERROR: Unable to retrieve UEFI memory map.\n");
        return {s, false};
    }
    owned_pool<EFI_MEMORY_DESCRIPTOR> runtime_descriptors(first_map);
    // The capacity slot is shared with the final map, which may be read into a buffer of
    // another size: the runtime descriptors' room is this buffer's.
    const UINTN runtime_capacity = whole_descriptors(capacity, entry_size);

    print_message(MESSAGE_INFO "Exiting boot services...\n");
    map.buffer = &final_map;

    owned_pages tree_pages;
    if (tree_pages.allocate_below(boot_tree_size, below_4g).is_error()) {
        print_message(MESSAGE_ERROR "ERROR: Unable to allocate memory for new device tree.\n");
        return {EFI_LOAD_ERROR, false};
    }
    *new_tree = tree_pages.address();
    void* tree = reinterpret_cast<void*>(tree_pages.address());

    if (!write_boot_tree(tree, source_tree, source_tree_size, initrd_addr, initrd_size, cmdline)) {
        print_message(MESSAGE_ERROR "ERROR: Unable to construct new device tree.\n");
        return {EFI_LOAD_ERROR, false};
    }
    (void)fdt_pack(tree);

    INT32 runtime_count = 0;
    exit_context context{runtime_descriptors.get(), &runtime_count, tree, runtime_capacity};
    const exit_result exit =
        exit_boot_services_with_map(image_handle, map, &context, &fill_memmap_properties);
    if (exit.result.is_error()) {
        if (exit.exit_called) {
            tree_pages.disarm();
            runtime_descriptors.disarm();
            return {EFI_LOAD_ERROR, true};
        }
        print_message(MESSAGE_ERROR "ERROR: Exit boot services failed.\n");
        return {EFI_LOAD_ERROR, false};
    }
    // The tree and both maps are the kernel's now.
    tree_pages.disarm();
    runtime_descriptors.disarm();
    *handed = {final_map, map_size, entry_size, context.runtime_descriptors, runtime_count};

    if (novamap_flag == 0) {
        const UINTN runtime_bytes = static_cast<UINTN>(runtime_count) * entry_size;
        if (set_virtual_address_map(runtime_bytes, entry_size, entry_version,
                                    context.runtime_descriptors)
                .is_error()) {
            clear_virtual_starts(final_map, map_size, entry_size);
        }
    }
    return {EFI_SUCCESS, true};
}

} // namespace pelko::efi
