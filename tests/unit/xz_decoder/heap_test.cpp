// The decoder's working memory: four blocks from the boot heap, well inside its 64 KiB,
// all of them obtained in xz_dec_init and given back by xz_dec_end or by a failing init.
#include "test_environment.h"

#include <gtest/gtest.h>

namespace pelko::testing {
namespace {

TEST(XzHeap, TheDecoderTakesFourBlocksWithinThirtySixKibibytes) {
    heap().reset();
    xz_dec* dec = xz_dec_init(XZ_SINGLE, 0);
    ASSERT_NE(dec, nullptr);
    EXPECT_EQ(heap().live, 4);
    EXPECT_EQ(heap().sizes.size(), 4u);
    EXPECT_LE(heap().handed_out, 36u * 1024);
    // The LZMA2 state holds the largest probability table LZMA2 allows (lc + lp = 4), and
    // the CRC-32 its four tables of 256 words.
    EXPECT_GE(heap().handed_out, (1846u + (0x300u << 4)) * 2 + 4 * 256 * 4);
    xz_dec_end(dec);
    EXPECT_EQ(heap().live, 0);
}

TEST(XzHeap, AFailedInitReleasesWhatItGot) {
    for (int refused = 1; refused <= 4; ++refused) {
        SCOPED_TRACE("request " + std::to_string(refused) + " refused");
        heap().reset();
        heap().refuse_from = refused;
        EXPECT_EQ(xz_dec_init(XZ_SINGLE, 0), nullptr);
        EXPECT_EQ(heap().requests, refused);
        EXPECT_EQ(heap().live, 0);
    }
}

TEST(XzHeap, OnlySingleCallModeIsServed) {
    heap().reset();
    EXPECT_EQ(xz_dec_init(static_cast<xz_mode>(1), 0), nullptr);
    EXPECT_EQ(heap().live, 0);
}

TEST(XzHeap, ADecoderCanBeEndedWithoutRunningAndRunTwice) {
    heap().reset();
    xz_dec_end(xz_dec_init(XZ_SINGLE, 0));
    EXPECT_EQ(heap().live, 0);
    xz_dec_end(nullptr);

    // Single-call mode starts afresh on every call.
    const fixture f = load_fixture("several_blocks_branch_filter");
    heap().reset();
    xz_crc32_init();
    xz_dec* dec = xz_dec_init(XZ_SINGLE, 0);
    ASSERT_NE(dec, nullptr);
    for (int run = 0; run < 2; ++run) {
        bytes out(f.expected.size());
        xz_buf b{f.stream.data(), 0, f.stream.size(), out.data(), 0, out.size()};
        ASSERT_EQ(xz_dec_run(dec, &b), XZ_STREAM_END);
        EXPECT_TRUE(out == f.expected);
    }
    xz_dec_end(dec);
    EXPECT_EQ(heap().live, 0);
}

} // namespace
} // namespace pelko::testing
