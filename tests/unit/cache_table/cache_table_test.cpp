// The processor table of the cache and MMU routines, assembled from the image's own
// source and read from memory: its shape, every row's id, mask and slots, and the row
// that the first-match rule picks for known processor IDs.
#include <gtest/gtest.h>

#include "cache_routines.h"
#include "layout.h"

#include <cstdint>

namespace {

// The row size is in bytes: an id, a mask and three one-instruction slots, each one word.
constexpr size_t words_per_row = CACHE_OPS_ROW_SIZE / 4;
constexpr size_t row_count = CACHE_OPS_ROWS;
constexpr uint32_t mov_pc_lr = 0xE1A0F00E; // mov pc, lr

using Routine = void (*)();

// Expected content of one row, in the order of its words. A null routine stands for a slot that
// returns to the caller at once.
struct Row {
    uint32_t id;
    uint32_t mask;
    Routine enable;
    Routine disable;
    Routine clean;
};

const uint32_t* row_words(size_t row) {
    return cpu_cache_ops_table + row * words_per_row;
}

// Where a slot leads: nullptr for an immediate return, the target of an always-taken B
// otherwise. Anything else in a slot fails the test.
Routine slot_target(const uint32_t* slot) {
    // The slot's address is needed as well as its content, because a branch holds its target
    // relative to its own position.
    const uint32_t insn = *slot;
    if (insn == mov_pc_lr) {
        return nullptr;
    }
    // 0xEA is condition "always" with the link bit clear. A BL (0xEB) would overwrite the return
    // address in lr, so it does not pass. The expectation does not end the function, and a target
    // is still computed after a failure.
    EXPECT_EQ(insn & 0xFF000000u, 0xEA000000u) << std::hex << "slot holds " << insn;
    // The left shift drops the opcode and brings the offset's sign to bit 31; the signed right
    // shift by 6 then extends the sign and leaves the word offset times 4. For 0xEAFFFFFE this
    // gives 0xFFFFFE00, then -8.
    const int32_t offset = static_cast<int32_t>(insn << 8) >> 6;
    // In ARM state pc reads as the instruction's address plus 8, so an offset of -8 leads back to
    // the slot itself.
    const auto pc = reinterpret_cast<uintptr_t>(slot) + 8;
    // A negative offset becomes a large unsigned number, and the addition wraps round to the lower
    // address.
    return reinterpret_cast<Routine>(pc + static_cast<uintptr_t>(offset));
}

// First row with ((MIDR xor id) and mask) = 0, numbered from 1 as in the table.
size_t matching_row(uint32_t midr) {
    for (size_t row = 0; row < row_count; ++row) {
        const uint32_t* w = row_words(row);
        // For 0x41069265, row 1 leaves 0x00069265 & 0xFF00F000 = 0x00009000, no match; row 6
        // leaves 5 & 0xFF0FFFF0 = 0 and matches.
        if (((midr ^ w[0]) & w[1]) == 0) {
            return row + 1;
        }
    }
    // No row has number 0, so a search without a match cannot pass for one.
    return 0;
}

TEST(CacheOpsTable, HasNineteenRowsOfFiveWords) {
    // The two labels are separate symbols, so the distance is taken between integers rather than
    // by subtracting pointers into different arrays.
    const auto bytes = reinterpret_cast<uintptr_t>(cpu_cache_ops_table_end) -
                       reinterpret_cast<uintptr_t>(cpu_cache_ops_table);
    EXPECT_EQ(bytes, row_count * words_per_row * sizeof(uint32_t));
}

// Row order is part of what is checked, because several masks overlap: 0x41069265 fits row 6 and
// also row 16, and 0x56056901 fits rows 10 and 12. A new row has to stand before any broader one
// that would also match its processors.
TEST(CacheOpsTable, EveryRowHoldsItsIdMaskAndRoutines) {
    const Row expected[row_count] = {
        {0x41000000, 0xFF00F000, nullptr, nullptr, nullptr},
        {0x41007000, 0xFFF8FE00, nullptr, nullptr, nullptr},
        {0x41807200, 0xFFFFFF00, turn_caches_on_vmsa4, turn_caches_off_vmsa4, nullptr},
        {0x41007400, 0xFF00FF00, turn_caches_on_arm740t, turn_caches_off_arm740t,
         clean_caches_arm740t},
        {0x41009400, 0xFF00FF00, turn_caches_on_arm940t, turn_caches_off_arm940t,
         clean_caches_arm940t},
        {0x41069260, 0xFF0FFFF0, turn_caches_on_vmsa4, turn_caches_off_vmsa4, clean_caches_v5tej},
        {0x00007000, 0x0000F000, nullptr, nullptr, nullptr},
        {0x4401A100, 0xFFFFFFE0, turn_caches_on_vmsa4, turn_caches_off_vmsa4, clean_caches_vmsa4},
        {0x6901B110, 0xFFFFFFF0, turn_caches_on_vmsa4, turn_caches_off_vmsa4, clean_caches_vmsa4},
        {0x56056900, 0xFFFFFF00, turn_caches_on_vmsa4, turn_caches_off_vmsa4, clean_caches_vmsa4},
        {0x56158000, 0xFFFFF000, turn_caches_on_vmsa4, turn_caches_off_vmsa4, clean_caches_v5tej},
        {0x56050000, 0xFF0F0000, turn_caches_on_vmsa4, turn_caches_off_vmsa4, clean_caches_v5tej},
        {0x66015261, 0xFF01FFF1, turn_caches_on_fa526, turn_caches_off_vmsa4, clean_caches_fa526},
        {0x00020000, 0x000F0000, turn_caches_on_vmsa4, turn_caches_off_vmsa4, clean_caches_vmsa4},
        {0x00050000, 0x000F0000, turn_caches_on_vmsa4, turn_caches_off_vmsa4, clean_caches_vmsa4},
        {0x00060000, 0x000F0000, turn_caches_on_vmsa4, turn_caches_off_vmsa4, clean_caches_v5tej},
        {0x0007B000, 0x000FF000, turn_caches_on_vmsa6, turn_caches_off_vmsa4, clean_caches_v6},
        {0x000F0000, 0x000F0000, turn_caches_on_vmsa7, turn_caches_off_vmsa7, clean_caches_v7},
        {0x00000000, 0x00000000, nullptr, nullptr, nullptr},
    };
    for (size_t row = 0; row < row_count; ++row) {
        SCOPED_TRACE(testing::Message() << "row " << row + 1);
        const uint32_t* w = row_words(row);
        EXPECT_EQ(w[0], expected[row].id);
        EXPECT_EQ(w[1], expected[row].mask);
        // The slot addresses are passed, not the words, so that slot_target can resolve the
        // branches.
        EXPECT_EQ(slot_target(w + 2), expected[row].enable);
        EXPECT_EQ(slot_target(w + 3), expected[row].disable);
        EXPECT_EQ(slot_target(w + 4), expected[row].clean);
    }
}

// Applies the rule as matching_row states it to the table in memory; the assembly dispatch is not
// run here.
TEST(CacheOpsTable, FirstMatchingRowWins) {
    // Several IDs sit just beside a mask's edge. 0x66035261 differs from row 13 only in bit 17,
    // which 0xFF01FFF1 ignores, while 0x66015260 differs in bit 0, which it tests, and falls
    // through to row 19. 0x410FB022 has 0xFB in bits 19:12 where row 17 wants 0x7B, so row 18
    // takes it.
    const struct {
        uint32_t midr;
        size_t row;
        const char* what;
    } cases[] = {
        {0x41069265, 6, "ARM926EJ-S takes its own row, not the ARMv5TEJ one"},
        {0x56056901, 10, "Marvell variant 0 part 0x690 cleans by displacement, not row 12"},
        {0x56056A01, 12, "Marvell architecture 5 outside the 0x69x parts"},
        {0x56158101, 11, "Marvell variant 1 part 0x81x"},
        {0x41807201, 3, "ARM720T has an enable but no clean routine"},
        {0x41807401, 4, "ARM740T"},
        {0x41129401, 5, "ARM940T"},
        {0x410FB022, 18, "bits 15:12 = 0xB with the revised scheme is not an ARM11 row 17"},
        {0x4117B363, 17, "ARM1136 r1"},
        {0x4107B362, 17, "ARM1136 r0"},
        {0x410FB767, 18, "ARM1176"},
        {0x412FC0F1, 18, "Cortex-A15"},
        {0x410FC075, 18, "Cortex-A7"},
        {0x410FC090, 18, "Cortex-A9"},
        {0x69054117, 15, "PXA270: Intel ARMv5TE"},
        {0x6901B119, 9, "SA-1110"},
        {0x4401A11B, 8, "SA-1100"},
        {0x4401A104, 8, "SA-110"},
        {0x54029252, 14, "TI925T: ARMv4T"},
        {0x4106A262, 16, "ARM1026EJ-S: ARMv5TEJ by architecture"},
        {0x66015261, 13, "FA526"},
        {0x66035261, 13, "FA526 matches whatever bit 17 says"},
        {0x66015260, 19, "Faraday part 0x526 without bit 0 set is no FA526"},
        {0x41560600, 1, "ARM6: before ARM7"},
        {0x41007100, 2, "ARM7 part 0x71x"},
        {0x41007700, 7, "ARM7TDMI: every other ARM7"},
        {0x69052100, 15, "PXA250"},
        {0x41040100, 1, "ARM, bits 15:12 = 0 whatever the architecture"},
        {0x66041526, 19, "architecture 4 (ARMv5T) has no row of its own"},
        {0x00010000, 19, "architecture 1 (ARMv4)"},
        {0x00031000, 19, "architecture 3 (ARMv5)"},
        {0x00000000, 19, "all zero"},
        {0xFFFFFFFF, 18, "all ones has architecture field 0xF"},
        {0xFFF4FFFF, 19, "all ones but architecture 4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(matching_row(c.midr), c.row) << std::hex << c.midr << ": " << c.what;
    }
}

// A zero mask matches any MIDR, so the search ends inside the table. The slots of this row return
// at once, and an unknown processor therefore gets no cache or MMU operation.
TEST(CacheOpsTable, LastRowMatchesEveryProcessor) {
    const uint32_t* last = row_words(row_count - 1);
    for (uint32_t midr : {0u, 1u, 0x12345678u, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(((midr ^ last[0]) & last[1]), 0u) << std::hex << midr;
    }
}

} // namespace
