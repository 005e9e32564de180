// Built into the image only: the symbols are the boot side's (boot/payload.S and
// boot/extension_table.S). Both are reached relative to the program counter.
#include "kernel_sizes.h"

extern "C" const UINT8 inflated_size_word[4];
extern "C" const UINT32 header_extension_table[];

namespace pelko::efi {

kernel_sizes running_kernel_sizes() {
    return read_kernel_sizes(inflated_size_word, header_extension_table);
}

} // namespace pelko::efi
