// The flat section map that the MMU routines turn on, built by the image's own routine
// into a table mapped at the address that kernel_address puts it: every one of the
// 4096 entries, the window's edges, and that nothing outside the 16 KiB is written.
#include <gtest/gtest.h>

#include "cache_routines.h"
#include "layout.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstring>

extern "C" {
// kept receives five words, which expect_map compares with what r4 to r8 must hold after the call.
uint32_t call_build_flat_section_map(uint32_t attrs, uint32_t kernel_address, uint32_t* kept);
void build_flat_section_map();
}

namespace {

constexpr uint32_t table_size = PAGE_TABLE_SIZE;
constexpr uint32_t guard_size = 0x1000;
// Both values carry the section type (bits 1:0 = 2) and the bufferable and cacheable bits; they
// differ in bit 4, which is execute-never on ARMv7.
constexpr uint32_t window_v4 = 0x01E;
constexpr uint32_t window_v7 = 0x00E;
constexpr uint32_t no_window = 0xFFFFFFFF;

// The 16 KiB table with a page of canaries on each side, at a fixed guest address.
class MappedTable {
  public:
    // Every word, table included, starts as the canary. No expected entry equals 0xA5A5A5A5, so an
    // entry the routine leaves out shows up as wrong.
    explicit MappedTable(uint32_t table_base) : base_(table_base) {
        void* want = reinterpret_cast<void*>(uintptr_t{table_base - guard_size});
        void* got = mmap(want, table_size + 2 * guard_size, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        mapped_ = got == want;
        // A kernel that does not know MAP_FIXED_NOREPLACE takes the address as a hint and may map
        // elsewhere. Such a mapping is given back here, because the destructor unmaps only at the
        // wanted address.
        if (!mapped_ && got != MAP_FAILED) {
            munmap(got, table_size + 2 * guard_size);
        }
        if (mapped_) {
            for (uint32_t i = 0; i < words(table_size + 2 * guard_size); ++i) {
                region()[i] = canary;
            }
        }
    }
    ~MappedTable() {
        if (mapped_) {
            munmap(region(), table_size + 2 * guard_size);
        }
    }
    MappedTable(const MappedTable&) = delete;
    MappedTable& operator=(const MappedTable&) = delete;

    bool mapped() const { return mapped_; }
    uint32_t entry(uint32_t i) const { return region()[words(guard_size) + i]; }
    // One pass covers both pages: word i of the page below the table and word i of the page right
    // after its last entry.
    bool guards_intact() const {
        for (uint32_t i = 0; i < words(guard_size); ++i) {
            if (region()[i] != canary || region()[words(guard_size + table_size) + i] != canary) {
                return false;
            }
        }
        return true;
    }

    static constexpr uint32_t canary = 0xA5A5A5A5;

  private:
    static constexpr uint32_t words(uint32_t bytes) { return bytes / 4; }
    uint32_t* region() const { return reinterpret_cast<uint32_t*>(uintptr_t{base_ - guard_size}); }
    uint32_t base_;
    bool mapped_ = false;
};

// The number of the 1 MiB section holding the routine's first instruction, for example 0x004 for
// address 0x00412340.
uint32_t running_section() {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&build_flat_section_map)) >> 20;
}

struct Case {
    const char* what;
    uint32_t kernel_address;
    uint32_t attrs;
    uint32_t table_base;
    uint32_t first_inside; // section numbers, inclusive; no_window: none inside
    uint32_t last_inside;
};

// moved_copy: a copy of the routine to run instead, at another address.
void expect_map(const Case& c, void (*moved_copy)() = nullptr) {
    SCOPED_TRACE(c.what);
    MappedTable table(c.table_base);
    if (!table.mapped()) {
        // The skip returns from this helper only, so a caller looping over cases goes on to the
        // next one.
        GTEST_SKIP() << "cannot map a table at " << std::hex << c.table_base;
    }
    uint32_t kept[5] = {};
    uint32_t m = running_section();
    if (moved_copy == nullptr) {
        EXPECT_EQ(call_build_flat_section_map(c.attrs, c.kernel_address, kept), c.table_base);
    } else {
        // A moved copy gets the same two inputs, but the sections it must map follow the address
        // it runs at, so m is taken from the copy. The returned table base is checked only on the
        // direct path.
        const uint32_t in[4] = {c.kernel_address, c.attrs, 0, 0};
        call_cache_routine(moved_copy, in, kept);
        m = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(moved_copy)) >> 20;
    }
    const uint32_t want_kept[5] = {c.kernel_address, 0x55555555, 0x66666666, 0x77777777,
                                   0x88888888};
    for (int r = 0; r < 5; ++r) {
        EXPECT_EQ(kept[r], want_kept[r]) << "r" << r + 4 << " not kept";
    }
    unsigned wrong = 0;
    for (uint32_t i = 0; i < PAGE_TABLE_ENTRIES; ++i) {
        const uint32_t base = i << 20;
        const bool inside =
            c.first_inside != no_window && i >= c.first_inside && i <= c.last_inside;
        // With window_v4, section 0x800 inside the window becomes 0x80000C1E, and section 0x7FF
        // outside it becomes 0x7FF00C12.
        uint32_t want = inside ? (base | 0xC00 | c.attrs) : (base | 0xC12);
        // Both window constants already contain bit 2, so for code inside the window this gives
        // the same value as the line above. For m = 0xFFF, m + 1 is 0x1000, which the loop never
        // reaches.
        if (i == m || i == m + 1) {
            want = base | 0xC00 | c.attrs | 0x004;
        }
        // The increment runs for each mismatch, but only the first four are printed; the total is
        // checked after the loop.
        if (table.entry(i) != want && wrong++ < 4) {
            ADD_FAILURE() << std::hex << "entry " << i << " = " << table.entry(i) << ", want "
                          << want;
        }
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(table.guards_intact()) << "written outside the 16 KiB table";
}

TEST(FlatSectionMap, WindowFollowsTheTableBelowTheKernel) {
    // The table lies 16 KiB below the kernel address rounded down to 16 KiB: 0x80209000 gives
    // 0x80208000, then 0x80204000. Except in the wrapping case, the window is 256 sections, chosen
    // by their start: a table at 0x80044000 leaves out section 0x800, which begins too far below,
    // and ends with 0x900.
    const Case cases[] = {
        {"kernel at RAM + 0x8000", 0x80008000, window_v4, 0x80004000, 0x800, 0x8FF},
        {"caches-not-on mark ignored", 0x80008001, window_v4, 0x80004000, 0x800, 0x8FF},
        {"ARMv7 window attributes", 0x80008000, window_v7, 0x80004000, 0x800, 0x8FF},
        {"table base rounded down to 16 KiB", 0x80209000, window_v4, 0x80204000, 0x802, 0x901},
        {"window starts inside section 0x800", 0x80048000, window_v7, 0x80044000, 0x801, 0x900},
        {"window past 0xF0000000 wraps: nothing inside", 0xF0108000, window_v4, 0xF0104000,
         no_window, no_window},
        {"window ending in the last section", 0xEFFC8000, window_v7, 0xEFFC4000, 0xF00, 0xFFF},
    };
    for (const auto& c : cases) {
        expect_map(c);
    }
}

// The probe unmaps its pages on return, so expect_map can map the same range again.
bool can_map_table_at(uint32_t table_base) {
    MappedTable probe(table_base);
    return probe.mapped();
}

// The running code's two sections are written twice when they lie inside the window.
TEST(FlatSectionMap, RunningCodeInsideTheWindowKeepsTheWindowAttributes) {
    const uint32_t m = running_section();
    // Starting at 2 keeps the table out of the code's own section, and stopping before 64 keeps m
    // and m + 1 well inside the 256 sections. The test on m stops the subtraction from wrapping.
    for (uint32_t below = 2; below < 64 && m >= below; ++below) {
        const uint32_t table_base = (m - below) << 20;
        if (can_map_table_at(table_base)) {
            expect_map({"code in the window", table_base + table_size, window_v4, table_base,
                        m - below, m - below + 0xFF});
            return;
        }
    }
    GTEST_SKIP() << "no free address below the code for a table";
}

// Entry m + 1 would lie past the table, on the kernel's first word: it is left out.
TEST(FlatSectionMap, CodeInTheLastMiBWritesNothingPastTheTable) {
    // Code here has m = 0xFFF. Entry 0x1000 would land at 0x80004000 + 0x4000 = 0x80008000, the
    // first word of the upper guard page, so a stray write breaks a canary.
    constexpr uint32_t last_mib = 0xFFF00000;
    constexpr size_t copy_size = 0x200; // more than the routine, which ends in its return
    void* want = reinterpret_cast<void*>(uintptr_t{last_mib});
    void* code = mmap(want, copy_size, PROT_READ | PROT_WRITE | PROT_EXEC,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (code != want) {
        GTEST_SKIP() << "cannot map code in the last MiB";
    }
    std::memcpy(code, reinterpret_cast<const void*>(&build_flat_section_map), copy_size);
    // Instruction fetch may not see the bytes just copied as data until the caches are
    // synchronised.
    __builtin___clear_cache(static_cast<char*>(code), static_cast<char*>(code) + copy_size);
    expect_map({"code in the last MiB", 0x80008000, window_v4, 0x80004000, 0x800, 0x8FF},
               reinterpret_cast<void (*)()>(code));
    munmap(code, copy_size);
}

} // namespace
