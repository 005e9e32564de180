// The cache and MMU routines, run under qemu-arm with every privileged CP15 access
// answered by a recorder: the exact order of register reads, writes and cache, TLB and
// protection-unit operations each routine issues, from the entries through the real
// dispatch down to the per-processor routines, including those of processors no
// emulator offers. Barriers (also the ARMv4 write-buffer drain, which shares its
// encoding with DSB) are not in the logs.
#include "cp15_recorder.h"

#include <gtest/gtest.h>

#include "cache_routines.h"
#include "layout.h"

#include <sys/mman.h>

#include <cstdint>
#include <vector>

// The byte-sized fields are cast to int because a stream prints uint8_t as a character. std::dec
// is put back because expect_run sends two accesses to one stream, and the second one's register
// numbers would otherwise come out in hex.
std::ostream& operator<<(std::ostream& os, const Cp15Access& a) {
    return os << (a.write ? "W" : "R") << " c" << int(a.crn) << ",c" << int(a.crm) << ","
              << int(a.opc2) << " = 0x" << std::hex << a.value << std::dec;
}

namespace {

using Log = std::vector<Cp15Access>;

constexpr uint32_t midr_key = cp15_key(0, 0, 0, 0);
constexpr uint32_t ctr_key = cp15_key(0, 0, 0, 1);
constexpr uint32_t mmfr0_key = cp15_key(0, 0, 1, 4);
constexpr uint32_t mmfr1_key = cp15_key(0, 0, 1, 5);
constexpr uint32_t isar4_key = cp15_key(0, 0, 2, 4);
constexpr uint32_t sctlr_key = cp15_key(0, 1, 0, 0);
constexpr uint32_t ttbcr_key = cp15_key(0, 2, 0, 2);

// ORed into kernel_address, which reaches the routine in r4. The clean routines then leave the
// data cache alone.
constexpr uint32_t mark = CACHES_NOT_ON;
// Z is bit 30 of the CPSR. An MRC with r15 as its destination sets the flags instead of a
// register, and the recorder logs those flags as the value read.
constexpr uint32_t flag_z = 1u << 30;

// An expected read. The value is what the recorder hands to the routine, so it has to agree with
// the register contents given for the run.
Cp15Access R(unsigned crn, unsigned crm, unsigned opc2, uint32_t value) {
    return {false, 0, uint8_t(crn), uint8_t(crm), uint8_t(opc2), value};
}
// An expected write. For a cache or TLB operation the value is the operand in the source register,
// and the default fits operations issued with a zero operand.
Cp15Access W(unsigned crn, unsigned crm, unsigned opc2, uint32_t value = 0) {
    return {true, 0, uint8_t(crn), uint8_t(crm), uint8_t(opc2), value};
}

// Content of one CP15 register before the routine starts. A register that is not listed reads as
// zero, which some runs rely on to steer the routine.
struct Registers {
    uint32_t key;
    uint32_t value;
};

// One call and the complete log it must leave. start and end travel in r0 and r1; the enable and
// disable runs pass zeros there.
struct RoutineRun {
    const char* what;
    void (*routine)();
    uint32_t kernel_address;
    uint32_t start, end;
    uint32_t midr; // r9 as the dispatch hands it over, and the MIDR register
    std::vector<Registers> registers;
    Log expected;
    // Number of flag-setting reads that report a dirty line before one reports Z. With 2 the
    // routine reads three times: 0, 0, then Z.
    unsigned dirty_lines = 0;
};

// The recorder has to exist before the call, because its signal handler answers the accesses that
// trap. A new one per run keeps register contents and log entries from leaking into the next run.
void expect_run(const RoutineRun& r) {
    SCOPED_TRACE(r.what);
    Cp15Recorder cp15;
    cp15.set(midr_key, r.midr);
    for (const auto& reg : r.registers) {
        cp15.set(reg.key, reg.value);
    }
    cp15.set_dirty_lines(r.dirty_lines);
    const uint32_t in[4] = {r.kernel_address, r.start, r.end, r.midr};
    uint32_t kept[5] = {};
    call_cache_routine(r.routine, in, kept);
    // r4 must come back unchanged, mark included, and r5-r8 must still hold their fill patterns,
    // so a routine that uses one of them as scratch without restoring it fails here.
    const uint32_t want_kept[5] = {r.kernel_address, 0x55555555, 0x66666666, 0x77777777,
                                   0x88888888};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(kept[i], want_kept[i]) << "r" << i + 4 << " not kept";
    }
    const Log& got = cp15.log();
    // Going up to the longer length reports both a missing tail and extra accesses, each with its
    // index.
    const size_t n = std::max(got.size(), r.expected.size());
    for (size_t i = 0; i < n; ++i) {
        if (i >= got.size()) {
            ADD_FAILURE() << "missing access " << i << ": " << r.expected[i];
        } else if (i >= r.expected.size()) {
            ADD_FAILURE() << "extra access " << i << ": " << got[i];
        } else if (!(got[i] == r.expected[i])) {
            ADD_FAILURE() << "access " << i << ": " << got[i] << ", want " << r.expected[i];
        }
    }
}

constexpr uint32_t kernel_at = 0x80008000;
constexpr uint32_t sctlr_on = 0x0005507D;          // M, C, W, bits 4-6, I, RR
constexpr uint32_t sctlr_v7 = 0x00C5187D;          // CP15BEN set
// Bits 19:16 give the line size as a power of two in words: 4 means 16 words, so 64 bytes.
constexpr uint32_t ctr_64_byte_lines = 0x8444C004; // 64-byte smallest data line
constexpr uint32_t cortex_a15 = 0x412FC0F1;

TEST(CleanRoutines, VirtualAddressWalkCoversExactlyTheLinesOfTheRange) {
    // A zero ID_MMFR1 offers no whole-cache operation for a Harvard L1, so the routine has to
    // clean line by line, with the step taken from CTR.
    const std::vector<Registers> regs = {
        {sctlr_key, sctlr_v7}, {ctr_key, ctr_64_byte_lines}, {mmfr1_key, 0}};
    // Each walk is framed alike: SCTLR, ID_MMFR1 and CTR are read first, and the instruction cache
    // is invalidated after the last data line, so that refetched code comes from the cleaned data.
    auto walk = [](std::initializer_list<uint32_t> lines) {
        Log log = {R(1, 0, 0, sctlr_v7), R(0, 1, 5, 0), R(0, 0, 1, ctr_64_byte_lines)};
        for (uint32_t line : lines) {
            log.push_back(W(7, 14, 1, line));
        }
        log.push_back(W(7, 5, 0));
        return log;
    };
    // The start is rounded down to a line: 0x7FFFFFF0 gives 0x7FFFFFC0, and the next line,
    // 0x80000000, still lies below the end. In the last run the address after 0xFFFFFFC0 wraps to
    // 0, so the walk must stop there and not start again from the bottom of memory.
    const RoutineRun runs[] = {
        {"one byte", clean_caches_v7, kernel_at, 0x80000010, 0x80000011, cortex_a15, regs,
         walk({0x80000000})},
        {"across a line boundary", clean_caches_v7, kernel_at, 0x7FFFFFF0, 0x80000010, cortex_a15,
         regs, walk({0x7FFFFFC0, 0x80000000})},
        {"ends at the top of memory", clean_caches_v7, kernel_at, 0xFFFFFF80, 0xFFFFFFFF,
         cortex_a15, regs, walk({0xFFFFFF80, 0xFFFFFFC0})},
    };
    for (const auto& r : runs) {
        expect_run(r);
    }
}

// With the mark, v6 and v7 still invalidate the instruction cache, while the other routines issue
// no CP15 operation at all.
TEST(CleanRoutines, DataCacheWorkFollowsTheMark) {
    // In the first run bits 19:16 of ID_MMFR1 are 2, so one whole-cache operation replaces the
    // walk despite the 16 MiB range. In the barrier run SCTLR bit 5 is clear, so 0x00C50058 is
    // written back as 0x00C50078 before the rest. The first vmsa4 run returns the MIDR value for
    // CTR, which is how a processor without that register answers; loads from memory are no CP15
    // accesses and do not appear.
    const RoutineRun runs[] = {
        {"v7 whole cache when the Harvard L1 offers it",
         clean_caches_v7,
         kernel_at,
         0x80000000,
         0x81000000,
         cortex_a15,
         {{sctlr_key, sctlr_v7}, {mmfr1_key, 0x20000}},
         {R(1, 0, 0, sctlr_v7), R(0, 1, 5, 0x20000), W(7, 14, 0), W(7, 5, 0)}},
        {"v7 with the mark: instruction side only",
         clean_caches_v7,
         kernel_at | mark,
         0x80000000,
         0x81000000,
         cortex_a15,
         {{sctlr_key, sctlr_v7}},
         {R(1, 0, 0, sctlr_v7), W(7, 5, 0)}},
        {"v7 turns the CP15 barriers on first",
         clean_caches_v7,
         kernel_at | mark,
         0x80000000,
         0x81000000,
         cortex_a15,
         {{sctlr_key, 0x00C50058}, {isar4_key, 0x10011142}},
         {R(1, 0, 0, 0x00C50058), W(1, 0, 0, 0x00C50078), R(0, 2, 4, 0x10011142), W(7, 5, 0)}},
        {"v6",
         clean_caches_v6,
         kernel_at,
         0,
         1,
         0x4117B363,
         {},
         {W(7, 14, 0), W(7, 5, 0), W(7, 15, 0)}},
        {"v6 with the mark", clean_caches_v6, kernel_at | mark, 0, 1, 0x4117B363, {}, {W(7, 5, 0)}},
        {"arm740t", clean_caches_arm740t, kernel_at, 0, 1, 0x41807400, {}, {W(7, 0, 0)}},
        {"arm740t with the mark", clean_caches_arm740t, kernel_at | mark, 0, 1, 0x41807400, {}, {}},
        {"arm940t with the mark", clean_caches_arm940t, kernel_at | mark, 0, 1, 0x41009400, {}, {}},
        {"fa526", clean_caches_fa526, kernel_at, 0, 1, 0x66015261, {}, {W(7, 14, 0), W(7, 5, 0)}},
        {"fa526 with the mark", clean_caches_fa526, kernel_at | mark, 0, 1, 0x66015261, {}, {}},
        {"v5tej until no dirty line is left",
         clean_caches_v5tej,
         kernel_at,
         0,
         1,
         0x41069265,
         {},
         {R(7, 14, 3, 0), R(7, 14, 3, 0), R(7, 14, 3, flag_z), W(7, 5, 0)},
         2},
        {"v5tej with the mark", clean_caches_v5tej, kernel_at | mark, 0, 1, 0x41069265, {}, {}},
        {"vmsa4 without a cache type register",
         clean_caches_vmsa4,
         kernel_at,
         0,
         1,
         0x6901B119,
         {{ctr_key, 0x6901B119}},
         {R(0, 0, 1, 0x6901B119), W(7, 5, 0), W(7, 6, 0)}},
        {"vmsa4 sized by the cache type register",
         clean_caches_vmsa4,
         kernel_at,
         0,
         1,
         0x69054117,
         {{ctr_key, 0x0D172172}},
         {R(0, 0, 1, 0x0D172172), W(7, 5, 0), W(7, 6, 0)}},
        {"vmsa4 with the mark", clean_caches_vmsa4, kernel_at | mark, 0, 1, 0x6901B119, {}, {}},
    };
    for (const auto& r : runs) {
        expect_run(r);
    }
}

// 8 segments of 64 entries make 512 writes, both counters running down to zero. The index sits in
// bits 31:26 and the segment in bits 7:5, so the first operand is 0xFC0000E0, the second
// 0xF80000E0 and the last 0.
TEST(CleanRoutines, Arm940tCleansEveryEntryIndexInnermost) {
    Log log;
    // Testing before decrementing lets the unsigned counter run from 7 to 0 without wrapping
    // inside the body.
    for (uint32_t segment = 8; segment-- > 0;) {
        for (uint32_t index = 64; index-- > 0;) {
            log.push_back(W(7, 14, 2, index << 26 | segment << 5));
        }
    }
    log.push_back(W(7, 5, 0));
    expect_run({"arm940t", clean_caches_arm940t, kernel_at, 0, 1, 0x41009400, {}, log});
}

// SCTLR is written before the invalidations, so that nothing is cached or translated anew once
// they are done. Bit 12, the instruction cache enable, stays set wherever it was set.
TEST(DisableRoutines, TurnOffWhatTheyShouldAndKeepTheInstructionCache) {
    // vmsa4 and the protection-unit routines clear bits 3:0, turning 0x7D into 0x70 at the low
    // end. vmsa7 clears only M and C, giving 0x78.
    const RoutineRun runs[] = {
        {"vmsa4",
         turn_caches_off_vmsa4,
         kernel_at,
         0,
         0,
         0x41069265,
         {{sctlr_key, sctlr_on}},
         {R(1, 0, 0, sctlr_on), W(1, 0, 0, 0x00055070), W(7, 7, 0), W(8, 7, 0)}},
        {"vmsa7 keeps bit 3",
         turn_caches_off_vmsa7,
         kernel_at,
         0,
         0,
         cortex_a15,
         {{sctlr_key, sctlr_v7}},
         {R(1, 0, 0, sctlr_v7), W(1, 0, 0, 0x00C51878), W(8, 7, 0), W(7, 5, 6)}},
        {"arm940t",
         turn_caches_off_arm940t,
         kernel_at,
         0,
         0,
         0x41009400,
         {{sctlr_key, 0x107D}},
         {R(1, 0, 0, 0x107D), W(1, 0, 0, 0x1070), W(7, 6, 0), W(7, 5, 0)}},
        {"arm740t",
         turn_caches_off_arm740t,
         kernel_at,
         0,
         0,
         0x41807400,
         {{sctlr_key, 0x7D}},
         {R(1, 0, 0, 0x7D), W(1, 0, 0, 0x70), W(7, 0, 0)}},
    };
    for (const auto& r : runs) {
        expect_run(r);
    }
}

// The region is described completely before SCTLR bit 0 turns the unit on, because the next
// instruction fetch is already checked against it. The caches are invalidated both before and
// after that write.
TEST(EnableRoutines, ProtectionUnitsGetOneRegionOverFourGiB) {
    // 0x3F is base 0, size field 31 (2^32 bytes) and the enable bit. Region 7 is used, hence 0x80
    // (bit 7) in the cacheable and bufferable registers and 0xC000 (bits 15:14, full access) in
    // the permissions. The ARM940T needs separate data and instruction settings, so most writes
    // come in pairs.
    const RoutineRun runs[] = {
        {"arm940t",
         turn_caches_on_arm940t,
         kernel_at,
         0,
         0,
         0x41009400,
         {{sctlr_key, 0x78}},
         {W(6, 7, 0, 0x3F), W(6, 7, 1, 0x3F), W(2, 0, 0, 0x80), W(2, 0, 1, 0x80), W(3, 0, 0, 0x80),
          W(5, 0, 1, 0xC000), W(5, 0, 0, 0xC000), W(7, 5, 0), W(7, 6, 0), R(1, 0, 0, 0x78),
          W(1, 0, 0, 0x107D), W(7, 5, 0), W(7, 6, 0)}},
        {"arm740t",
         turn_caches_on_arm740t,
         kernel_at,
         0,
         0,
         0x41807400,
         {{sctlr_key, 0x70}},
         {W(6, 7, 0, 0x3F), W(2, 0, 0, 0x80), W(3, 0, 0, 0x80), W(5, 0, 0, 0xC000), W(7, 0, 0),
          R(1, 0, 0, 0x70), W(1, 0, 0, 0x7D), W(7, 0, 0)}},
    };
    for (const auto& r : runs) {
        expect_run(r);
    }
}

// A 16 KiB-aligned table with room below a kernel address, anywhere in memory.
class TableSpace {
  public:
    // Rounds the mapping up to the table's alignment. With a 16 KiB table, a mapping at 0x40001000
    // gives a base of 0x40004000; the table ends at 0x40008000, inside the 32 KiB mapped.
    TableSpace() {
        raw_ =
            mmap(nullptr, space_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        const auto p = reinterpret_cast<uintptr_t>(raw_);
        table_base_ =
            static_cast<uint32_t>((p + PAGE_TABLE_SIZE - 1) & ~uintptr_t{PAGE_TABLE_SIZE - 1});
    }
    ~TableSpace() { munmap(raw_, space_size); }
    // A copy would unmap the same range a second time.
    TableSpace(const TableSpace&) = delete;
    TableSpace& operator=(const TableSpace&) = delete;

    uint32_t table_base() const { return table_base_; }
    // The enable routines take the table to lie directly below the kernel, so this is the table's
    // end.
    uint32_t kernel_address() const { return table_base_ + PAGE_TABLE_SIZE; }

  private:
    static constexpr size_t space_size = 2 * PAGE_TABLE_SIZE;
    void* raw_;
    uint32_t table_base_;
};

TEST(EnableRoutines, MmuRoutinesProgramTheTranslationRegistersInOrder) {
    TableSpace space;
    const uint32_t t = space.table_base();
    const uint32_t k = space.kernel_address();
    // The part shared by the older MMU routines: table base and domain access are set before SCTLR
    // turns translation on. SCTLR is then read back, and the TLB is invalidated last.
    auto mmu_on = [t](uint32_t sctlr, uint32_t value, uint32_t dacr) {
        return Log{R(1, 0, 0, sctlr), W(2, 0, 0, t),     W(3, 0, 0, dacr),
                   W(1, 0, 0, value), R(1, 0, 0, value), W(8, 7, 0)};
    };
    Log vmsa4 = {W(8, 7, 0)};
    for (const auto& a : mmu_on(0x00050078, 0x0005507D, 0xFFFFFFFF)) {
        vmsa4.push_back(a);
    }
    // 0x0005007A loses bit 1 (A) and gains bit 22 (U), which makes 0x00450078. The shared part
    // then has to read that new value.
    Log vmsa6 = {R(1, 0, 0, 0x0005007A), W(1, 0, 0, 0x00450078), W(8, 7, 0)};
    for (const auto& a : mmu_on(0x00450078, 0x0045507D, 0xFFFFFFFF)) {
        vmsa6.push_back(a);
    }
    Log fa526 = {W(7, 7, 0), W(8, 7, 0)};
    for (const auto& a : mmu_on(0x00000078, 0x0000107D, 0xFFFFFFFF)) {
        fa526.push_back(a);
    }
    // The first vmsa7 run turns 0x10C5087A into 0x00C5587D: bits 28 and 1 go, bits 0, 2, 12 and 14
    // come. Its DACR of 0xFFFFFFFD makes domain 0 a client, so permissions count there, and TTBCR
    // is zeroed before M is set. In the last run the low four bits of ID_MMFR0 are 0, so no
    // translation register is touched and bit 0 of SCTLR stays clear.
    const RoutineRun runs[] = {
        {"vmsa4", turn_caches_on_vmsa4, k, 0, 0, 0x41069265, {{sctlr_key, 0x00050078}}, vmsa4},
        {"vmsa6 clears A and sets U first",
         turn_caches_on_vmsa6,
         k,
         0,
         0,
         0x4117B363,
         {{sctlr_key, 0x0005007A}},
         vmsa6},
        {"fa526 invalidates before, sets only I",
         turn_caches_on_fa526,
         k,
         0,
         0,
         0x66015261,
         {{sctlr_key, 0x00000078}},
         fa526},
        {"vmsa7 clears long descriptors, TEX remap and alignment",
         turn_caches_on_vmsa7,
         k,
         0,
         0,
         cortex_a15,
         {{sctlr_key, 0x10C5087A}, {mmfr0_key, 0x10201105}, {ttbcr_key, 0x80000017}},
         {R(1, 0, 0, 0x10C5087A), R(0, 1, 4, 0x10201105), W(8, 7, 0), R(1, 0, 0, 0x10C5087A),
          W(2, 0, 0, t), W(3, 0, 0, 0xFFFFFFFD), R(2, 0, 2, 0x80000017), W(2, 0, 2, 0),
          W(1, 0, 0, 0x00C5587D), R(1, 0, 0, 0x00C5587D)}},
        {"vmsa7 without a VMSA: caches only, M as it was",
         turn_caches_on_vmsa7,
         0x00008000,
         0,
         0,
         0x411FC153,
         {{sctlr_key, 0x00000020}, {mmfr0_key, 0x00210030}},
         {R(1, 0, 0, 0x20), R(0, 1, 4, 0x00210030), R(1, 0, 0, 0x20), W(1, 0, 0, 0x0040503C),
          R(1, 0, 0, 0x0040503C)}},
    };
    for (const auto& r : runs) {
        expect_run(r);
    }
}

// qemu-arm lets user mode read the MIDR itself (its own revised-CPUID processor), so the
// dispatch can only be followed into that row here; the table's other rows are checked
// by cache_table_test.
uint32_t emulated_midr() {
    uint32_t midr;
    // This runs with no recorder alive, so the value comes from the emulator and not from a
    // recorder's register map.
    asm volatile("mrc p15, 0, %0, c0, c0, 0" : "=r"(midr));
    return midr;
}

TEST(Entries, DispatchEntersTheSlotItNamesAndPassesTheRangeThrough) {
    const uint32_t midr = emulated_midr();
    // Bits 19:16 equal to 0xF mark the revised CPUID scheme, the field that the table's row for
    // the v7 routines tests. Any other value would lead to other routines and other logs.
    if (((midr >> 16) & 0xF) != 0xF) {
        GTEST_SKIP() << "emulated processor is not of the revised CPUID scheme";
    }
    // The logs are those of the v7 routines. The clean run shows r0 and r1 surviving the dispatch,
    // since the line cleaned is 0x80000000, from a start of 0x80000010. ID_MMFR0 is not set in the
    // last run and reads as zero, so only the caches go on and no table space is needed.
    const RoutineRun runs[] = {
        {"off",
         turn_caches_off,
         kernel_at,
         0,
         0,
         midr,
         {{sctlr_key, sctlr_v7}},
         {R(1, 0, 0, sctlr_v7), W(1, 0, 0, 0x00C51878), W(8, 7, 0), W(7, 5, 6)}},
        {"clean",
         clean_caches_range,
         kernel_at,
         0x80000010,
         0x80000011,
         midr,
         {{sctlr_key, sctlr_v7}, {ctr_key, ctr_64_byte_lines}},
         {R(1, 0, 0, sctlr_v7), R(0, 1, 5, 0), R(0, 0, 1, ctr_64_byte_lines),
          W(7, 14, 1, 0x80000000), W(7, 5, 0)}},
        {"on",
         turn_caches_on,
         0x00008000,
         0,
         0,
         midr,
         {{sctlr_key, 0x00000020}},
         {R(1, 0, 0, 0x20), R(0, 1, 4, 0), R(1, 0, 0, 0x20), W(1, 0, 0, 0x0040503C),
          R(1, 0, 0, 0x0040503C)}},
    };
    for (const auto& r : runs) {
        expect_run(r);
    }
}

} // namespace
