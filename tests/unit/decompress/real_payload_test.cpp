// The driver and the decoding wrapper over the real payload decoder, on payloads packed by
// xz from a test kernel when the test is built.
#include "boot_state.h"
#include "decompress_image.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace pelko::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<uint8_t> read_file(const char* name) {
    std::ifstream file(std::string(PELKO_PAYLOAD_DIR) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

constexpr uint8_t guard = 0xaa;
constexpr uint32_t heap_bytes = 0x10000;
alignas(8) uint8_t heap_arena[heap_bytes];

class RealPayload : public ::testing::Test {
  protected:
    const std::vector<uint8_t> kernel = read_file("kernel.bin");
    std::vector<uint8_t> payload = read_file("payload.bin");
    // Room for the kernel and one guard byte behind it.
    std::vector<uint8_t> out;
    const uintptr_t heap_first = reinterpret_cast<uintptr_t>(heap_arena);

    void SetUp() override {
        ASSERT_FALSE(kernel.empty());
        ASSERT_GT(payload.size(), 4u);
        reset_boot_state(heap_first, heap_first + heap_bytes);
        out.assign(kernel.size() + 1, guard);
    }
    int32_t decode(const std::vector<uint8_t>& in) {
        return xz_decompress_buffer(in.data(), static_cast<uint32_t>(in.size()), out.data(),
                                    record_message);
    }
    void set_size_word(uint32_t size) {
        for (size_t i = 0; i < 4; ++i) {
            payload[payload.size() - 4 + i] = static_cast<uint8_t>(size >> (8 * i));
        }
    }
    void expect_heap_whole() {
        EXPECT_EQ(heap_live_count, 0);
        EXPECT_EQ(heap_next, heap_start);
    }
};

// The size word is inside the range the decoder gets, and decoding still ends at the stream.
TEST_F(RealPayload, IntactPayloadDecodesToTheKernelExactly) {
    EXPECT_EQ(decode(payload), 0);
    EXPECT_THAT(recorded_messages(), IsEmpty());
    EXPECT_TRUE(std::equal(kernel.begin(), kernel.end(), out.begin()));
    EXPECT_EQ(out.back(), guard);
    expect_heap_whole();
}

TEST_F(RealPayload, DamagedPayloadsGetTheirMessages) {
    const std::vector<uint8_t> size_word(payload.end() - 4, payload.end());
    struct damage_case {
        const char* name;
        std::vector<uint8_t> in;
        const char* message;
    };
    std::vector<uint8_t> wrong_magic = payload;
    wrong_magic[0] ^= 0xff;
    std::vector<uint8_t> cut_short(payload.begin(), payload.begin() + payload.size() / 2);
    cut_short.insert(cut_short.end(), size_word.begin(), size_word.end());
    const damage_case cases[] = {
        {"wrong magic", wrong_magic, "Input is not in the XZ format (wrong magic bytes)"},
        {"cut short", cut_short, "XZ-compressed data is corrupt"},
        {"CRC64 check", read_file("payload-crc64.bin"),
         "Input was encoded with settings that are not supported by this XZ decoder"},
    };
    for (const damage_case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        EXPECT_EQ(decode(c.in), -1);
        EXPECT_THAT(recorded_messages(), ElementsAre(c.message));
        EXPECT_EQ(out.back(), guard);
        expect_heap_whole();
    }
}

// A size word one short of what the stream yields: the decoder stops at the bound and the
// kernel's last byte is never written.
TEST_F(RealPayload, OutputStopsAtTheSizeWord) {
    set_size_word(static_cast<uint32_t>(kernel.size() - 1));
    EXPECT_EQ(decode(payload), -1);
    EXPECT_THAT(recorded_messages(), ElementsAre("XZ-compressed data is corrupt"));
    EXPECT_EQ(out[kernel.size() - 1], guard);
    expect_heap_whole();
}

TEST_F(RealPayload, DecompressImageInflatesThePayloadWithinTheBootHeap) {
    set_payload(payload);
    set_halt_routine(record_message);
    put_char_recorder chars;
    decompress_image(out.data(), heap_first, heap_first + heap_bytes, 0x183);
    EXPECT_THAT(recorded_messages(), IsEmpty());
    EXPECT_TRUE(std::equal(kernel.begin(), kernel.end(), out.begin()));
    EXPECT_EQ(out.back(), guard);
    EXPECT_EQ(chars.text(), "Uncompressing Pelko... done, booting the kernel.\n");
    expect_heap_whole();
}

} // namespace
