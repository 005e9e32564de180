// The decompression side reaches its variables, the payload bounds and the halt routine
// only through rebase_table: ten link-time addresses at the start of .data that the boot
// head corrects by the load offset before this code first runs. Test programs define their
// own rebase_table holding the addresses of their own objects (a word is uintptr_t, which
// is the image's u32 and lets 64-bit host checks use the same code).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
// Hidden, so the code reaches the table relative to the program counter: an address of it
// kept in a GOT word would itself need the load offset.
extern uintptr_t rebase_table[10] __attribute__((visibility("hidden")));
#ifdef __cplusplus
}

namespace pelko::rebase {

// The order of the table's words; the boot head treats every word alike.
enum class slot : uint32_t {
    payload_end = 0,
    heap_next = 1,
    payload_start = 2,
    heap_live_count = 3,
    crc32_table = 4,
    heap_end = 5,
    halt_with_message = 6,
    stored_kernel_address = 7,
    machine_number = 8,
    heap_start = 9,
};

inline constexpr uint32_t slot_count = 10;

template <typename T>
inline T* address_of(slot s) {
    return reinterpret_cast<T*>(rebase_table[static_cast<uint32_t>(s)]);
}

} // namespace pelko::rebase
#endif
