// The decoder's environment for programs that run it outside the image: a boot heap over a
// static 64 KiB arena (the image's heap size) and a rebase table whose CRC slot points at a
// table of the program's own.
#pragma once

#include <stdint.h>

namespace pelko::testing {

// Points the rebase table's CRC slot at a static table; call before xz_crc32_init().
void use_own_crc32_table();

// Blocks handed out and not yet released.
int arena_live_blocks();

} // namespace pelko::testing
