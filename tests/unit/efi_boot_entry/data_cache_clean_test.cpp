// The clean of the data cache by address on a recorded CP15: one clean to the point of
// coherency per line the range touches, at CTR's smallest data line, with no wrap at the
// top of the address space.
#include "cpu_registers.h"
#include "processor_registers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using pelko::testing::processor_double;
namespace t = pelko::testing;

// The addresses cleaned (MCR c7, c10, 1), in order.
std::vector<uint32_t> cleaned_lines(const Cp15Recorder& cp15) {
    std::vector<uint32_t> lines;
    for (const Cp15Access& a : cp15.log()) {
        if (a.write && a.opc1 == 0 && a.crn == 7 && a.crm == 10 && a.opc2 == 1) {
            lines.push_back(a.value);
        }
    }
    return lines;
}

struct clean_case {
    const char* name;
    uint32_t ctr;
    uint32_t first;
    uint32_t last;
    std::vector<uint32_t> lines;
};

void PrintTo(const clean_case& c, std::ostream* os) {
    *os << c.name;
}

class DataCacheClean : public ::testing::TestWithParam<clean_case> {};

TEST_P(DataCacheClean, CleansEveryLineTheRangeTouches) {
    const clean_case& c = GetParam();
    processor_double cpu;
    cpu.cp15.set(t::ctr_key, c.ctr);

    clean_data_cache_to_poc(c.first, c.last);

    EXPECT_EQ(cleaned_lines(cpu.cp15), c.lines);
    // Only the cache type is read, and only the cleans are written.
    for (const Cp15Access& a : cpu.cp15.log()) {
        if (!a.write) {
            EXPECT_EQ(cp15_key(a.opc1, a.crn, a.crm, a.opc2), t::ctr_key);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ranges, DataCacheClean,
    ::testing::Values(
        clean_case{"OneByte", t::ctr_64_byte_lines, 0x40001234, 0x40001234, {0x40001200}},
        clean_case{"UnalignedEnds",
                   t::ctr_64_byte_lines,
                   0x4000103f,
                   0x40001080,
                   {0x40001000, 0x40001040, 0x40001080}},
        clean_case{"AlignedLines",
                   t::ctr_64_byte_lines,
                   0x40001000,
                   0x400010ff,
                   {0x40001000, 0x40001040, 0x40001080, 0x400010c0}},
        // DminLine 3: 32-byte lines.
        clean_case{
            "ShortLines", 0x8333c003, 0x40001010, 0x40001047, {0x40001000, 0x40001020, 0x40001040}},
        clean_case{"TopOfTheAddressSpace",
                   t::ctr_64_byte_lines,
                   0xffffff80,
                   0xffffffff,
                   {0xffffff80, 0xffffffc0}},
        clean_case{"Empty", t::ctr_64_byte_lines, 0x40001001, 0x40001000, {}}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
