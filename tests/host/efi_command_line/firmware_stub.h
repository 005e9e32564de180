// The little of a firmware the command-line fuzz targets need, without GoogleTest: pool
// memory from malloc in blocks of exactly the size asked (so AddressSanitizer sees any
// access past one), a count of the blocks outstanding, and a console that keeps its text.
#pragma once

#include <cstddef>
#include <string>

namespace pelko::testing {

// Installs the stub as system_table on first use and clears its console.
void reset_firmware_stub();
std::size_t stub_pool_blocks_outstanding();
const std::u16string& stub_console_text();

} // namespace pelko::testing
