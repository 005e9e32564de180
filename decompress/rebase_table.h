// The decompression side reaches its variables, the payload bounds and the halt routine
// only through rebase_table: ten link-time addresses at the start of .data that the boot
// head corrects by the load offset before this code first runs. Test programs define their
// own rebase_table holding the addresses of their own objects (a word is uintptr_t, which
// is the image's u32 and lets 64-bit host checks use the same code). The order of the
// words is layout.h's REBASE_TABLE, which the image's table is assembled from too.
#pragma once

#include "layout.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif
// Hidden, so the code reaches the table relative to the program counter: an address of it
// kept in a GOT word would itself need the load offset.
extern uintptr_t rebase_table[REBASE_TABLE_WORDS] __attribute__((visibility("hidden")));
#ifdef __cplusplus
}

namespace pelko::rebase {

// The table's words by name; the boot head treats every word alike.
#define PELKO_REBASE_SLOT(name) name,
enum class slot : uint32_t { REBASE_TABLE(PELKO_REBASE_SLOT) };
#undef PELKO_REBASE_SLOT

inline constexpr uint32_t slot_count = REBASE_TABLE_WORDS;

template <typename T>
inline T* address_of(slot s) {
    return reinterpret_cast<T*>(rebase_table[static_cast<uint32_t>(s)]);
}

} // namespace pelko::rebase
#endif
