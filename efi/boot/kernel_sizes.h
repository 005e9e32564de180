// What the running image says about the kernel it carries: the decompressed size word
// behind the payload and the zero-initialised size of its KLSZ entry. The placement reads
// them here rather than from its caller, so no caller can hand it a size the image does not
// have.
#pragma once

#include "efi_base.h"

namespace pelko::efi {

struct kernel_sizes {
    UINT32 inflated; // the decompressed kernel image
    UINT32 bss;      // the zero-initialised area directly behind it
};

// The sizes from the image's own words: size_word is the 4-byte little-endian size word,
// which has no alignment, and klsz_entry the first word (the length) of the KLSZ entry.
kernel_sizes read_kernel_sizes(const UINT8* size_word, const UINT32* klsz_entry);

// The sizes of the image that is running. Its own file, the one place that names the
// boot side's symbols, so that tests link their own instead.
kernel_sizes running_kernel_sizes();

} // namespace pelko::efi
