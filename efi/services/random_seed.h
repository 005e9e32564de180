// The random seed handed to the kernel: fresh bytes from the firmware's random-number source,
// followed by the seed an earlier boot stage published under the same table.
#pragma once

#include "efi_guid.h"
#include "efi_status.h"

#include <stdint.h>

// The configuration table the kernel, and any earlier stage, keeps the seed under.
constexpr EFI_GUID seed_table_guid = {
    0x1ce1e5bc, 0x7ceb, 0x42f2, {0x81, 0xe5, 0x8a, 0xad, 0xf1, 0x80, 0xf5, 0x7b}};

namespace pelko::efi {

// EfiACPIReclaimMemory pool of exactly 4 + seed_length bytes: the length, then the bytes.
struct seed_record {
    uint32_t seed_length;
    // seed_length bytes follow
};
static_assert(sizeof(seed_record) == 4);

inline constexpr uint32_t fresh_seed_size = 32;
// An earlier seed longer than this is not taken over (and not touched).
inline constexpr uint32_t inherited_seed_limit = 512;

// Installs a seed record of 32 bytes from GetRNG (the raw algorithm, or the source's
// default when it does not offer that) and the earlier table's seed behind them, then wipes
// and frees the earlier record. Returns EFI_SUCCESS or the failing call's status; on every
// failure the configuration table is as it was and nothing fresh is left in memory.
[[nodiscard]] status install_random_seed();

} // namespace pelko::efi
