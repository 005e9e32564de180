// Streams made by the xz command decode to exactly the bytes xz decodes from them, within an
// output bound of exactly their size; one byte less is refused; the size word the image
// keeps behind the stream is never read; streams this decoder does not serve are refused.
#include "test_environment.h"

#include <gtest/gtest.h>

namespace pelko::testing {
namespace {

// The four bytes the image stores behind its stream.
bytes with_size_word(const fixture& f) {
    bytes b = f.stream;
    const uint32_t size = static_cast<uint32_t>(f.expected.size());
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<uint8_t>(size >> (8 * i)));
    }
    return b;
}

TEST(XzConformance, StreamsFromXzDecodeToWhatXzDecodes) {
    for (const fixture& f : all_fixtures()) {
        if (!f.decodes) {
            continue;
        }
        SCOPED_TRACE(f.name);
        const outcome o = decode(with_size_word(f), f.expected.size());
        ASSERT_EQ(o.ret, XZ_STREAM_END);
        EXPECT_EQ(o.in_pos, f.stream.size()) << "read into the size word";
        EXPECT_EQ(o.out_pos, f.expected.size());
        EXPECT_TRUE(o.out == f.expected) << "decoded bytes differ from xz's";
        EXPECT_EQ(o.heap_requests_during_run, 0);
    }
}

TEST(XzConformance, AnOutputBoundOneByteShortIsABufferError) {
    for (const fixture& f : all_fixtures()) {
        if (!f.decodes || f.expected.empty()) {
            continue;
        }
        SCOPED_TRACE(f.name);
        EXPECT_EQ(decode(f.stream, f.expected.size() - 1).ret, XZ_BUF_ERROR);
    }
}

TEST(XzConformance, OtherChecksAndFilterChainsAreRefused) {
    int refused = 0;
    for (const fixture& f : all_fixtures()) {
        if (f.decodes) {
            continue;
        }
        SCOPED_TRACE(f.name);
        EXPECT_EQ(decode(f.stream, f.expected.size()).ret, XZ_OPTIONS_ERROR);
        ++refused;
    }
    EXPECT_GT(refused, 0);
}

} // namespace
} // namespace pelko::testing
