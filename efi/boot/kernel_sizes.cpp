#include "kernel_sizes.h"

#include "layout.h"

namespace pelko::efi {
namespace {

// The KLSZ entry: its length in words, the tag, then value 1 (the size word's file offset)
// and value 2 (the kernel's zero-initialised size).
constexpr unsigned klsz_bss_size_word = 3;
static_assert(klsz_bss_size_word < KLSZ_WORDS);

} // namespace

kernel_sizes read_kernel_sizes(const UINT8* size_word, const UINT32* klsz_entry) {
    // Four byte loads, kept apart: merged into one word load at an unaligned address they
    // would fault where the firmware runs with alignment checks on, and read a rotated word
    // on processors before ARMv6.
    const volatile UINT8* const b = size_word;
    const UINT32 inflated =
        UINT32{b[0]} | UINT32{b[1]} << 8 | UINT32{b[2]} << 16 | UINT32{b[3]} << 24;
    return {inflated, klsz_entry[klsz_bss_size_word]};
}

} // namespace pelko::efi
