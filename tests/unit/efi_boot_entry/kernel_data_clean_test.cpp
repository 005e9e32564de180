// Which runtime regions of the final map the clean after the exit takes: those below 4 GiB,
// up to the end of the 32-bit space, and never memory-mapped I/O or ordinary memory.
#include "kernel_data_clean.h"
#include "processor_registers.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using pelko::efi::clean_kernel_inputs;
using pelko::efi::final_memory_map;
using pelko::efi::published_tables;
using pelko::testing::processor_double;

// One runtime or ordinary region and the cache lines expected from it. first_line and lines
// describe a gapless run of 64-byte lines, so a one-page region gives 4096 / 64 = 64.
struct region_case {
    const char* name;
    EFI_MEMORY_TYPE type;
    UINT64 start;
    UINT64 pages;
    UINT64 attribute;
    UINT64 first_line; // 0: none of its lines is cleaned
    UINT64 lines;
};

void PrintTo(const region_case& c, std::ostream* os) {
    *os << c.name;
}

class KernelDataClean : public ::testing::TestWithParam<region_case> {};

TEST_P(KernelDataClean, CleansTheRuntimeRegionsTheKernelCanReach) {
    const region_case& c = GetParam();
    processor_double cpu;
    EFI_MEMORY_DESCRIPTOR map[1] = {{c.type, c.start, 0, c.pages, c.attribute}};
    const final_memory_map handed{map, sizeof map, sizeof map[0], nullptr, 0};

    clean_kernel_inputs(published_tables{}, handed, {0, 0});

    // The map's own lines, and the region's.
    const UINT64 map_line = reinterpret_cast<UINTN>(map) & ~UINT64{63};
    // A set drops repeated cleans and keeps the addresses sorted, so its first and last elements
    // are the ends of the cleaned run.
    std::set<UINT64> region;
    for (const Cp15Access& a : cpu.cp15.log()) {
        // The map's single descriptor is shorter than 64 bytes but may straddle a line boundary,
        // so the line after map_line is left out as well.
        if (a.write && a.crn == 7 && a.crm == 10 && a.opc2 == 1 && a.value != map_line &&
            a.value != map_line + 64) {
            region.insert(a.value);
        }
    }
    // The count is asserted first: begin() and rbegin() below may only be dereferenced on a set
    // that is not empty.
    ASSERT_EQ(region.size(), c.lines);
    if (c.lines != 0) {
        EXPECT_EQ(*region.begin(), c.first_line);
        // For UpToTheTop this is 0xfffff000 + 63 * 64 = 0xffffffc0, the last line below 4 GiB.
        EXPECT_EQ(*region.rbegin(), c.first_line + (c.lines - 1) * 64);
    }
}

constexpr UINT64 runtime = EFI_MEMORY_RUNTIME | EFI_MEMORY_WB;

// AcrossTheTop spans four pages from 0xffffe000, but just two of them lie below 4 GiB: 8192 / 64 =
// 128 lines.
INSTANTIATE_TEST_SUITE_P(
    Regions, KernelDataClean,
    ::testing::Values(
        region_case{"RuntimeCode", EfiRuntimeServicesCode, 0x7fc17000, 1, runtime, 0x7fc17000, 64},
        region_case{"RuntimeData", EfiRuntimeServicesData, 0x7fda7000, 2, runtime, 0x7fda7000, 128},
        region_case{"UpToTheTop", EfiRuntimeServicesData, 0xfffff000, 1, runtime, 0xfffff000, 64},
        region_case{"AcrossTheTop", EfiRuntimeServicesData, 0xffffe000, 4, runtime, 0xffffe000,
                    128},
        region_case{"Above4GiB", EfiRuntimeServicesData, 0x100000000, 1, runtime, 0, 0},
        region_case{"Io", EfiMemoryMappedIO, 0x09010000, 1, EFI_MEMORY_RUNTIME | EFI_MEMORY_UC, 0,
                    0},
        region_case{"IoPorts", EfiMemoryMappedIOPortSpace, 0x3eff0000, 1, EFI_MEMORY_RUNTIME, 0, 0},
        region_case{"NotRuntime", EfiBootServicesData, 0x7f000000, 1, EFI_MEMORY_WB, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
