// The memory the kernel reads with its data cache off that the firmware path wrote, or the
// firmware wrote for it, with the firmware's write-back cache on: the final memory map and
// the runtime descriptors, the tables the image installed, the initial RAM disk and the
// runtime regions SetVirtualAddressMap rewrote. The boot head cleans only the kernel and the
// boot tree, so the entry cleans these to the point of coherency after the exit.
#pragma once

#include "boot_tree.h"
#include "efi_base.h"

namespace pelko::efi {

struct memory_range {
    UINT64 start;
    UINT64 size;
};

// The system table, its configuration-table array and the tables the image installs
// (processor state, memory reservation, framebuffer, random seed, TPM event log), as found
// before the exit: afterwards the firmware may have turned the array's pointers virtual.
struct published_tables {
    static constexpr UINTN capacity = 7;
    memory_range ranges[capacity];
    UINTN count;
};

// Reads the configuration-table array only: no firmware call.
published_tables find_published_tables();

// Cleans the tables' ranges, the final map, the runtime descriptors, the initrd and every
// runtime region of the final map that is not memory-mapped I/O. Calls no firmware: it runs
// after ExitBootServices. Ranges at or above 4 GiB are left alone, and one that reaches past
// it is cleaned up to it.
void clean_kernel_inputs(const published_tables& tables, const final_memory_map& map,
                         memory_range initrd);

} // namespace pelko::efi
