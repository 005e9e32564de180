// Number parsing: bases and prefixes, where it stops, wrapping, and the list and size
// readers built on it.
#include <gtest/gtest.h>

#include "text.h"

#include <vector>

namespace {

// Base 0 lets the text choose: 0x before a hex digit gives 16, a leading 0 gives 8, anything else
// 10. So "0xg" reads as the octal number 0 and stops at the x, while "0x" with an explicit base 16
// skips the prefix even though no digit follows it. White space and signs are not skipped: without
// a digit the value is 0 and the stop position is the start. Overflow does not stop the reading,
// so the 20 digits of 2^64 are consumed.
TEST(StringToU64, BasesPrefixesAndStopPosition) {
    struct {
        const char* text;
        unsigned base;
        uint64_t want;
        ptrdiff_t end;
    } const rows[] = {
        {"123abc", 0, 123, 3},
        {"0x1F", 0, 31, 4},
        {"0X1f", 0, 31, 4},
        {"0xg", 0, 0, 1},
        {"077", 0, 63, 3},
        {"08", 0, 0, 1},
        {" 1", 0, 0, 0},
        {"+1", 0, 0, 0},
        {"-1", 0, 0, 0},
        {"0", 0, 0, 1},
        {"", 0, 0, 0},
        {"0x", 0, 0, 1},
        {"0x", 16, 0, 2},
        {"ffff", 16, 65535, 4},
        {"0XfF", 16, 255, 4},
        {"0x12", 10, 0, 1},
        {"19", 8, 1, 1},
        {"1a", 10, 1, 1},
        {"zz", 36, 0, 0},
        {"fg", 36, 15, 1},
        {"18446744073709551615", 10, UINT64_MAX, 20},
        {"18446744073709551616", 10, 0, 20}, // 2^64 wraps to 0
        {"1777777777777777777777", 8, UINT64_MAX, 22},
        {"\xb2", 10, 0, 0}, // superscript two is no digit
    };
    for (const auto& r : rows) {
        // Starts null, so a call that does not store the stop position fails the offset check
        // below instead of passing with an old value.
        char* end = nullptr;
        EXPECT_EQ(pelko::efi::string_to_u64(r.text, &end, r.base), r.want) << r.text;
        EXPECT_EQ(end - r.text, r.end) << r.text;
        // The stop position is optional; a null pointer for it must not change the value.
        EXPECT_EQ(pelko::efi::string_to_u64(r.text, nullptr, r.base), r.want) << r.text;
    }
}

// One minus sign is taken, then the digits are read with the base chosen by prefix, and the low 32
// bits are kept: 4294967295 is 0xffffffff, hence -1. A lone "-" gives 0 but still leaves the stop
// position after the sign, unlike the unsigned reader, which does not move past one.
TEST(StringToLong, SignAndLow32Bits) {
    struct {
        const char* text;
        int32_t want;
        ptrdiff_t end;
    } const rows[] = {{"-5", -5, 2},
                      {"42x", 42, 2},
                      {"-0x10", -16, 5},
                      {"4294967295", -1, 10},
                      {"-2147483648", INT32_MIN, 11},
                      {"-", 0, 1},
                      {"--1", 0, 1}};
    for (const auto& r : rows) {
        char* end = nullptr;
        EXPECT_EQ(pelko::efi::string_to_long(r.text, &end, 0), r.want) << r.text;
        EXPECT_EQ(end - r.text, r.end) << r.text;
    }
}

// The result tells what follows the number: 0 for no number, 1 for neither separator, 2 for a
// comma, 3 for a hyphen. The comma is consumed and the hyphen is not, so "12,3" leaves the cursor
// at 3 and "-4-7" leaves it at 2, on the range's hyphen. Without a number the cursor stays put,
// even after a minus sign.
TEST(NextIntInList, ResultAndCursorByWhatFollows) {
    struct {
        const char* text;
        int result;
        int value;
        ptrdiff_t cursor;
    } const rows[] = {
        {"12,3", 2, 12, 3}, {"-4-7", 3, -4, 2}, {"5", 1, 5, 1}, {"5x", 1, 5, 1},
        {"", 0, -99, 0},    {"x", 0, 0, 0},     {"-", 0, 0, 0}, {"0x10,", 2, 16, 5},
    };
    for (const auto& r : rows) {
        const char* cursor = r.text;
        // A value that none of the rows parses to: it survives for the empty text, which stores
        // nothing, while "x" stores 0.
        int value = -99;
        EXPECT_EQ(pelko::efi::next_int_in_list(&cursor, &value), r.result) << r.text;
        EXPECT_EQ(value, r.value) << r.text;
        EXPECT_EQ(cursor - r.text, r.cursor) << r.text;
    }
    const char* null_cursor = nullptr;
    EXPECT_EQ(pelko::efi::next_int_in_list(&null_cursor, nullptr), 0);
    // With no place for the value the number is still read and its comma still reported, which
    // lets a caller skip an item.
    const char* text = "7,";
    EXPECT_EQ(pelko::efi::next_int_in_list(&text, nullptr), 2);
}

// Slot 0 receives the count and the values follow, so nints of 4 has room for three values:
// "1-100" then stores 1, 2, 3. With nints of 0 values are counted but not stored, 100 + 1 for
// "1-100,7". A range lacking its upper end drops its lower one as well, so "4-" counts nothing and
// stops at the hyphen.
TEST(ParseIntList, ValuesRangesCapacityAndCounting) {
    struct {
        const char* text;
        int nints;
        std::vector<int> want; // the count, then the values
        ptrdiff_t stop;
    } const rows[] = {
        {"1,2,3", 4, {3, 1, 2, 3}, 5},
        {"1-4,9", 8, {5, 1, 2, 3, 4, 9}, 5},
        {"-2--1", 4, {2, -2, -1}, 5},
        {"1,2,3,4", 3, {2, 1, 2}, 4}, // room for two values: stops at the third
        {"1-100", 4, {3, 1, 2, 3}, 5},
        {"1-100,7", 0, {101}, 7}, // counting only
        {"3-1", 4, {0}, 3},       // an empty range
        {"5,x", 4, {1, 5}, 2},
        {"", 4, {0}, 0},
        {"4-", 4, {0}, 1},
    };
    for (const auto& r : rows) {
        // At least one slot is needed, because the count is written in counting mode too.
        std::vector<int> ints(r.nints > 0 ? r.nints : 1, -99);
        const char* stop = pelko::efi::parse_int_list(r.text, r.nints, ints.data());
        // Cuts off the slots beyond the count before comparing. In counting mode the count, 101
        // say, is larger than the one-slot vector, so just slot 0 is kept.
        ints.resize(1 + (ints[0] < static_cast<int>(ints.size()) && r.nints > 0 ? ints[0] : 0));
        EXPECT_EQ(ints, r.want) << r.text;
        EXPECT_EQ(stop - r.text, r.stop) << r.text;
    }
}

// Each suffix step adds 10 bits, from K at 2^10 to E at 2^60, in either case. The suffix is
// consumed even when no digit came before it, so "K" gives 0 and stops at 1, while the unknown X
// in "5X" is left unread. "16e" is 2^64 and wraps to 0.
TEST(ParseSize, SuffixesScaleByPowersOfTwo) {
    struct {
        const char* text;
        uint64_t want;
        ptrdiff_t end;
    } const rows[] = {
        {"4K", 4096, 2},       {"4k", 4096, 2},       {"2M", 2u << 20, 2},
        {"1g", 1u << 30, 2},   {"3T", 3ull << 40, 2}, {"1P", 1ull << 50, 2},
        {"2E", 2ull << 60, 2}, {"512", 512, 3},       {"0x10K", 16 << 10, 5},
        {"5X", 5, 1},          {"K", 0, 1},           {"16e", 16ull << 60, 3},
    };
    for (const auto& r : rows) {
        char* end = nullptr;
        EXPECT_EQ(pelko::efi::parse_size(r.text, &end), r.want) << r.text;
        EXPECT_EQ(end - r.text, r.end) << r.text;
    }
    EXPECT_EQ(pelko::efi::parse_size("1M", nullptr), 1u << 20);
}

} // namespace
