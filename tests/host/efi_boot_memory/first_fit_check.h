// allocate_first_fit_above against a short model of first fit, over a memory map that a
// scripted firmware hands out as it is. Shared by the randomized host check and the fuzz
// target: each check returns "" when the routine and the model agree, else what differs.
#pragma once

#include "efi_memory.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace pelko::testing {

struct first_fit_case {
    std::vector<EFI_MEMORY_DESCRIPTOR> map;
    UINTN entry_size = 40;
    UINTN size = 0;
    UINTN align = 0;
    UINTN min = 0;
    // AllocatePages at an address fails when a hash of the address and this salt is 0
    // modulo 4, so a case also has candidates that the firmware refuses.
    std::uint32_t refusal_salt = 0;
};

// Whether the scripted firmware refuses AllocateAddress at start.
bool refused(const first_fit_case& c, std::uint64_t start);

std::string check_first_fit(const first_fit_case& c);

// Maps of up to 40 descriptors with regions below, across and above 4 GiB, and requests of
// every size class (nothing, a few pages, the kernel's 34 MiB, sizes near and above the
// page-count limit), alignments from none to 16 MiB and floors inside and between regions.
first_fit_case random_first_fit_case(std::mt19937_64& random);

} // namespace pelko::testing
