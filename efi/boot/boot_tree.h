// The last firmware-side steps of a boot: the device tree handed to the kernel (a copy of
// the source tree or an empty one, without memory reservations, with the kernel's inputs in
// /chosen), the exit from boot services with the final memory map written into that tree,
// and the switch of the runtime services to their virtual addresses. Also the lookup of the
// firmware's own tree.
#pragma once

#include "efi_base.h"
#include "efi_memory.h"
#include "efi_status.h"
#include "memory_map.h"

namespace pelko::efi {

// The size of the boot tree's pages, fixed: the tree is never grown.
inline constexpr UINTN boot_tree_size = 0x200000;

// The outcome of a step that may have called ExitBootServices. From that call on, whatever
// it returned, the caller may call nothing of the firmware but GetMemoryMap and
// ExitBootServices, print nothing and release nothing.
struct [[nodiscard]] exit_result {
    status result;
    bool exit_called; // ExitBootServices was called (it may have succeeded or not)
};

// What the memory-map callback of the exit works with: the runtime descriptors' buffer (the
// first memory map's pool buffer) and its count, the boot tree, and the buffer's capacity
// in descriptors, which no copy may pass.
struct exit_context {
    EFI_MEMORY_DESCRIPTOR* runtime_descriptors;
    INT32* runtime_descriptor_count;
    void* tree;
    UINTN runtime_capacity;
};

// The memory handed to the kernel that the boot tree names, for the clean that follows the
// exit: the final map and the copies of its runtime descriptors.
struct final_memory_map {
    EFI_MEMORY_DESCRIPTOR* map;
    UINTN map_size;
    UINTN entry_size;
    EFI_MEMORY_DESCRIPTOR* runtime_descriptors;
    INT32 runtime_descriptor_count;
};

// Runs after every memory-map read of the exit, before the ExitBootServices that uses its
// key; allocates nothing and calls no boot service.
using exit_callback = status (*)(const memory_map_ref& map, void* context);

// Builds the boot tree into 2 MiB of pages below 4 GiB (*new_tree receives their address as
// soon as they are allocated), leaves boot services and, unless novamap_flag is set, sets
// the virtual map of the runtime services. source_tree is the tree to copy (NULL: an empty
// tree is made) and source_tree_size its size as loaded (0: unknown); initrd_size 0 means
// no initrd; cmdline may be NULL. On success *handed describes the final map.
//
// Result: EFI_SUCCESS with the boot services gone; the status of the first memory-map read;
// EFI_LOAD_ERROR for every later failure. Before ExitBootServices was called a failure has
// printed its messages and released the tree and the maps; after it nothing is released.
exit_result build_boot_tree_and_exit(EFI_HANDLE image_handle, UINTN* new_tree, UINT64 initrd_addr,
                                     UINT64 initrd_size, const char* cmdline,
                                     const void* source_tree, UINTN source_tree_size,
                                     final_memory_map* handed);

// Reads the final map into map (whose key and entry_version slots are set), runs callback
// over it and calls ExitBootServices; a refused key (EFI_INVALID_PARAMETER) gets one re-read
// into the same buffer and one more callback. With disable_early_pci_dma_flag set, PCI bus
// mastering is turned off first. A failure before ExitBootServices gives back the map's
// buffer (when one was read); from the ExitBootServices call on nothing is given back.
exit_result exit_boot_services_with_map(EFI_HANDLE image_handle, const memory_map_ref& map,
                                        void* context, exit_callback callback);

// The exit callback: gives the runtime regions of the final map their virtual addresses,
// copies them into the context's runtime descriptors and writes the map's address, size,
// descriptor size and version into the placeholders of /chosen, in place. EFI_LOAD_ERROR
// when the runtime descriptors do not fit the buffer, or /chosen or a placeholder is missing.
status fill_memmap_properties(const memory_map_ref& map, void* context);

// The firmware's device tree (its configuration table) when its header is valid, with its
// totalsize in *size; NULL, *size unwritten, when there is none (silently) or its header is
// not valid (with a message).
void* find_firmware_tree(UINTN* size);

} // namespace pelko::efi
