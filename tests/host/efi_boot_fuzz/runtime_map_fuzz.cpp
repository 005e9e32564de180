// libFuzzer target: maps decoded from the input through build_runtime_virtual_map, with the
// properties of the randomized host check. Descriptors are kept to what firmware can
// describe (4 KiB-aligned starts below 2^40, at most 2^20 pages), so that no sum wraps.
#include "runtime_map_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    pelko::testing::runtime_map_case c;
    c.entry_size = 40 + 8 * in.ConsumeIntegralInRange<UINTN>(0, 5);
    c.flat = in.ConsumeBool();
    c.novamap = in.ConsumeIntegralInRange<int>(0, 7) == 0;
    c.capacity = in.ConsumeIntegralInRange<UINTN>(0, 64);
    while (in.remaining_bytes() > 0 && c.map.size() < 64) {
        EFI_MEMORY_DESCRIPTOR d{};
        d.Type = in.ConsumeIntegralInRange<UINT32>(0, EfiMaxMemoryType - 1);
        d.Attribute = in.ConsumeBool() ? EFI_MEMORY_RUNTIME : 0;
        const bool large = in.ConsumeBool();
        d.PhysicalStart = large ? in.ConsumeIntegralInRange<UINT64>(0, 1 << 19) << 21
                                : in.ConsumeIntegralInRange<UINT64>(0, UINT64{1} << 28) << 12;
        d.NumberOfPages = in.ConsumeIntegralInRange<UINT64>(0, 1 << 20);
        d.VirtualStart = in.ConsumeIntegral<UINT64>();
        c.map.push_back(d);
    }
    const std::string problem = pelko::testing::check_runtime_map(c);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
