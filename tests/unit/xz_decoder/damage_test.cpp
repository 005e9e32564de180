// Damaged streams: every cut and every single flipped bit of small multi-block streams (with
// and without sizes in their block headers, with and without the branch converter) is
// reported, never decoded to wrong bytes. A flip inside compressed data may leave the
// decoded bytes as they were (a literal context that does not matter for these bytes, say);
// only there may the stream still decode, and then only to the right bytes.
#include "test_environment.h"

#include <gtest/gtest.h>

namespace pelko::testing {
namespace {

constexpr size_t magic_size = 6;
// Room for what a damaged chunk header may claim, so damage is not mistaken for a full buffer.
constexpr size_t spare_output = 4u << 20;

const char* const damage_targets[] = {"damage_blocks", "damage_blocks_with_sizes"};

uint64_t read_vli(const bytes& b, size_t& at) {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t byte = b.at(at++);
        value |= uint64_t{byte & 0x7Fu} << shift;
        if ((byte & 0x80) == 0) {
            return value;
        }
    }
}

// Marks the bytes of an intact stream that are LZMA2 data, found through its index.
std::vector<bool> compressed_data_bytes(const bytes& stream) {
    std::vector<bool> data(stream.size(), false);
    const size_t footer = stream.size() - 12;
    const size_t backward = (stream[footer + 4] | stream[footer + 5] << 8 |
                             stream[footer + 6] << 16 | size_t{stream[footer + 7]} << 24);
    const size_t check_size = (stream[7] & 0x0F) == 1 ? 4 : 0;
    size_t at = footer - (backward + 1) * 4 + 1;
    size_t block = 12;
    for (uint64_t records = read_vli(stream, at); records != 0; --records) {
        const size_t unpadded = static_cast<size_t>(read_vli(stream, at));
        read_vli(stream, at);
        const size_t header = (stream[block] + 1u) * 4;
        for (size_t i = block + header; i < block + unpadded - check_size; ++i) {
            data[i] = true;
        }
        block += (unpadded + 3) & ~size_t{3};
    }
    return data;
}

TEST(XzDamage, EveryTruncationIsADataError) {
    for (const char* name : damage_targets) {
        const fixture f = load_fixture(name);
        ASSERT_FALSE(f.stream.empty());
        for (size_t cut = 0; cut < f.stream.size(); ++cut) {
            SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(cut));
            const bytes head(f.stream.begin(), f.stream.begin() + cut);
            ASSERT_EQ(decode(head, f.expected.size() + spare_output).ret, XZ_DATA_ERROR);
        }
    }
}

TEST(XzDamage, EveryFlippedBitIsReported) {
    for (const char* name : damage_targets) {
        const fixture f = load_fixture(name);
        bytes damaged = f.stream;
        const std::vector<bool> in_data = compressed_data_bytes(f.stream);
        int unchanged = 0;
        for (size_t at = 0; at < damaged.size(); ++at) {
            for (int bit = 0; bit < 8; ++bit) {
                SCOPED_TRACE(std::string(name) + " byte " + std::to_string(at) + " bit " +
                             std::to_string(bit));
                damaged[at] ^= static_cast<uint8_t>(1u << bit);
                const xz_ret expected = at < magic_size ? XZ_FORMAT_ERROR : XZ_DATA_ERROR;
                const outcome o = decode(damaged, f.expected.size() + spare_output);
                if (o.ret == XZ_STREAM_END && in_data[at]) {
                    ASSERT_TRUE(o.out == f.expected) << "decoded to wrong bytes";
                    ++unchanged;
                } else {
                    ASSERT_EQ(o.ret, expected);
                }
                damaged[at] = f.stream[at];
            }
        }
        // Such flips are rare; many would mean the data is not checked at all.
        EXPECT_LT(unchanged, static_cast<int>(f.stream.size()) / 8) << name;
    }
}

} // namespace
} // namespace pelko::testing
