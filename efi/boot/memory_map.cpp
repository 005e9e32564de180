#include "memory_map.h"

#include "boot_services.h"
#include "owned_pool.h"

namespace pelko::efi {
namespace {

// The first buffer offers 32 descriptors of the record's size.
constexpr UINTN first_map_descriptors = 32;
// Room a successful read must leave, in descriptors: the exit step reads the map again into
// the same buffer after a refused map key, and the map may have grown meanwhile.
constexpr UINTN spare_descriptors = 8;

// After a buffer that was too small, or a map that left too little room in it: the next
// buffer offers the map's size and eight descriptors more.
void offer_more(const memory_map_ref& ref) {
    *ref.size += spare_descriptors * *ref.entry_size;
    *ref.capacity = *ref.size;
}

} // namespace

status fetch_memory_map(const memory_map_ref& ref) {
    *ref.entry_size = smallest_descriptor_size;
    *ref.size = first_map_descriptors * *ref.entry_size;
    *ref.capacity = *ref.size;

    // Every attempt frees the last buffer and takes a fresh one (allocate does both): the
    // allocation itself can change the map. The guard frees the buffer on every return but
    // the successful one.
    owned_pool<EFI_MEMORY_DESCRIPTOR> map;
    for (;;) {
        const status allocated = map.allocate(EfiLoaderData, *ref.size);
        if (allocated.is_error()) {
            return allocated;
        }

        *ref.entry_size = 0;
        UINTN key = 0;
        UINT32 version = 0;
        const status read = get_memory_map(ref.size, map.get(), &key, ref.entry_size, &version);
        if (read == EFI_BUFFER_TOO_SMALL) {
            offer_more(ref);
            continue;
        }
        if (!read.is_success()) {
            return read;
        }
        // A stride below the record would make every walk read descriptors into each other,
        // and a stride of 0 would never leave the first one.
        if (*ref.entry_size < smallest_descriptor_size) {
            return EFI_UNSUPPORTED;
        }
        if (*ref.capacity - *ref.size < spare_descriptors * *ref.entry_size) {
            offer_more(ref);
            continue;
        }

        if (ref.key != nullptr) {
            *ref.key = key;
        }
        if (ref.entry_version != nullptr) {
            *ref.entry_version = version;
        }
        *ref.buffer = map.release();
        return EFI_SUCCESS;
    }
}

UINTN whole_descriptors(UINTN bytes, UINTN entry_size) {
    UINTN count = 0;
    if (entry_size == 0) {
        return 0;
    }
    for (UINTN left = bytes; left >= entry_size; left -= entry_size) {
        ++count;
    }
    return count;
}

} // namespace pelko::efi
