// The properties of build_runtime_virtual_map over any map, shared by the randomized host
// check and the fuzz target. Each check returns "" when they hold, else the first that did
// not.
#pragma once

#include "efi_memory.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace pelko::testing {

struct runtime_map_case {
    std::vector<EFI_MEMORY_DESCRIPTOR> map;
    UINTN entry_size = 40;
    UINTN capacity = 0; // of the copy buffer, in descriptors
    std::uint8_t flat = 0;
    std::uint8_t novamap = 0;
};

// Runs the builder twice over the case's map (each copy buffer a heap block of exactly
// capacity descriptors, so that a copy past it is an AddressSanitizer report) and checks:
// the result and count against the number of runtime descriptors; other descriptors
// untouched; each virtual range keeps its offset inside 64 KiB, starts at or above
// virtual_base, and overlaps no other; 2 MiB-aligned regions of at least 2 MiB stay
// 2 MiB-aligned; the copies are the runtime descriptors, whole and in map order; the flags'
// one-to-one mapping; and that the second run agrees with the first.
std::string check_runtime_map(const runtime_map_case& c);

// Up to 48 descriptors, runtime and not, at 4 KiB-aligned starts below 2^40 with up to
// 2^20 pages, many of them 2 MiB-aligned and of 2 MiB or more; capacities below, at and
// above the runtime count; the flags now and then.
runtime_map_case random_runtime_map_case(std::mt19937_64& random);

} // namespace pelko::testing
