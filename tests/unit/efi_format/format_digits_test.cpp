// The division-free decimal conversion: its two four-digit helpers over their whole input
// ranges' edges, and 64-bit values whose limbs carry across every group.
#include <gtest/gtest.h>

#include "format.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

// The helper gets the end of the field, not its start, and the four characters before that end are
// the result. No NUL is expected, hence the explicit length.
std::string four_digits(unsigned r) {
    char out[4];
    pelko::efi::write_4_digits(out + 4, r);
    return std::string(out, 4);
}

// Zero-padded to four digits, so 42 gives "0042". Callers keep r below 10000.
std::string reference(unsigned r) {
    char out[8];
    std::snprintf(out, sizeof out, "%04u", r);
    return out;
}

TEST(FormatDigits, FourDigitsOfEveryGroupValue) {
    for (unsigned r = 0; r < 10000; ++r) {
        ASSERT_EQ(four_digits(r), reference(r)) << r;
    }
}

TEST(FormatDigits, QuotientByTenThousandOverTheGroupSumRange) {
    // 1,125,520,955 is the largest sum a group reaches; the method stays exact to just
    // below 1,128,869,999.
    const unsigned rows[] = {0,        1,         9999,       10000,      10001,
                             99999999, 100000000, 884001615,  1125520955, 1128869998,
                             4294967,  123456789, 1000000000, 1125519999, 1125520000};
    for (unsigned x : rows) {
        char out[4];
        // One call gives both parts: 1125520955 returns 112552 and writes "0955".
        const unsigned q = pelko::efi::write_4_digits_div(out + 4, x);
        EXPECT_EQ(q, x / 10000) << x;
        EXPECT_EQ(std::string(out, 4), reference(x % 10000)) << x;
    }
    // Steps of 8,021,947 give 141 samples across the range. The bound is low enough that x cannot
    // wrap around.
    for (unsigned x = 0; x < 1128869999u - 7919; x += 7919 * 1013) {
        char out[4];
        ASSERT_EQ(pelko::efi::write_4_digits_div(out + 4, x), x / 10000) << x;
    }
}

TEST(FormatDigits, SixtyFourBitDecimalAcrossLimbsAndPowersOfTen) {
    std::vector<uint64_t> values = {1,
                                    9,
                                    10,
                                    65535,
                                    65536,
                                    4294967295u,
                                    4294967296u,
                                    281474976710655ull,
                                    281474976710656ull,
                                    UINT64_MAX,
                                    UINT64_MAX - 1,
                                    0x8000000000000000ull,
                                    0xffff0000ffff0000ull,
                                    0x0000ffff0000ffffull};
    // The bound keeps p * 10 within 64 bits. The last round has p = 10^18 and adds 10^19 - 1 and
    // 10^19.
    for (uint64_t p = 1; p <= UINT64_MAX / 10; p *= 10) {
        values.push_back(p * 10 - 1);
        values.push_back(p * 10);
    }
    for (int bit = 0; bit < 64; ++bit) {
        values.push_back(uint64_t{1} << bit);
        // This is 2^(bit + 1) - 1, written without a shift by 64, which would be undefined at bit
        // 63; there the sum is UINT64_MAX.
        values.push_back((uint64_t{1} << bit) - 1 + (uint64_t{1} << bit));
    }
    for (uint64_t v : values) {
        char got[32];
        char want[32];
        // The cast matches the argument to %llu, because uint64_t may be unsigned long. The
        // longest value has 20 digits and fits with its NUL.
        pelko::efi::snprintf(got, sizeof got, "%llu", static_cast<unsigned long long>(v));
        std::snprintf(want, sizeof want, "%llu", static_cast<unsigned long long>(v));
        EXPECT_STREQ(got, want);
    }
}

} // namespace
