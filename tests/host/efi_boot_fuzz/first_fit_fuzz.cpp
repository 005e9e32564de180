// libFuzzer target: maps and requests decoded from the input through
// allocate_first_fit_above, against the model of the randomized host check. Starts are
// 4 KiB-aligned below 2^40 and regions at most 2^24 pages, so no sum wraps; the request's
// size, alignment (a power of two or 0) and floor are any 32-bit values.
#include "first_fit_check.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    pelko::testing::first_fit_case c;
    c.entry_size = 40 + 8 * in.ConsumeIntegralInRange<UINTN>(0, 3);
    c.size = in.ConsumeIntegral<UINT32>();
    const unsigned shift = in.ConsumeIntegralInRange<unsigned>(0, 32);
    c.align = shift == 32 ? 0 : UINTN{1} << shift;
    c.min = in.ConsumeIntegral<UINT32>();
    c.refusal_salt = in.ConsumeIntegral<uint32_t>();
    while (in.remaining_bytes() > 0 && c.map.size() < 64) {
        EFI_MEMORY_DESCRIPTOR d{};
        d.Type = in.ConsumeBool() ? EfiConventionalMemory
                                  : in.ConsumeIntegralInRange<UINT32>(0, EfiMaxMemoryType - 1);
        d.PhysicalStart = in.ConsumeIntegralInRange<UINT64>(0, UINT64{1} << 28) << 12;
        d.NumberOfPages = in.ConsumeIntegralInRange<UINT64>(0, 1 << 24);
        c.map.push_back(d);
    }
    const std::string problem = pelko::testing::check_first_fit(c);
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        std::abort();
    }
    return 0;
}
