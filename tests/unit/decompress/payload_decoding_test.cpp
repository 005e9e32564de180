/*
 * Checks how the decompression driver prepares the decoder's buffers, turns its result into a
 * message and returns the heap. The lower tests call xz_decompress_buffer directly, with
 * record_message as the error routine; the DecompressImage tests go through the rebase table,
 * where the payload and halt routine must be set first. The fake decoder's script decides each
 * outcome and records what it was given.
 */
#include "boot_state.h"
#include "decompress_image.h"
#include "fake_xz_decoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace pelko::testing;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr const char* bug = "Bug in the XZ decompressor";
constexpr const char* out_of_memory = "XZ decompressor ran out of memory";
constexpr const char* corrupt = "XZ-compressed data is corrupt";
constexpr const char* wrong_magic = "Input is not in the XZ format (wrong magic bytes)";
constexpr const char* unsupported =
    "Input was encoded with settings that are not supported by this XZ decoder";

// The decoder's three blocks add up to 29720 bytes, so they fit in these 65536 with room to spare.
constexpr uint32_t heap_bytes = 0x10000;
alignas(8) uint8_t heap_arena[heap_bytes];

class PayloadDecoding : public ::testing::Test {
  protected:
    void SetUp() override {
        reset_boot_state(reinterpret_cast<uintptr_t>(heap_arena),
                         reinterpret_cast<uintptr_t>(heap_arena) + heap_bytes);
        reset_fake_decoder();
    }
    // Whole means no live block and the next position back at the start, which happens when the
    // last live block is released.
    void expect_heap_whole() {
        EXPECT_EQ(heap_live_count, 0);
        EXPECT_EQ(heap_next, heap_start);
    }
};

TEST_F(PayloadDecoding, EachDecoderResultGetsItsMessage) {
    struct result_case {
        xz_ret ret;
        const char* message; // nullptr: success
    };
    // The decoder is run once over the complete input, so XZ_OK, which means more work remains,
    // counts as a bug here. The values 9 and 15 match none of the named results and must reach the
    // same message.
    const result_case cases[] = {
        {XZ_OK, bug},
        {XZ_STREAM_END, nullptr},
        {XZ_UNSUPPORTED_CHECK, bug},
        {XZ_MEM_ERROR, out_of_memory},
        {XZ_MEMLIMIT_ERROR, bug},
        {XZ_FORMAT_ERROR, wrong_magic},
        {XZ_OPTIONS_ERROR, unsupported},
        {XZ_DATA_ERROR, corrupt},
        {XZ_BUF_ERROR, corrupt},
        {static_cast<xz_ret>(9), bug},
        {static_cast<xz_ret>(15), bug},
    };
    const uint8_t in[8] = {};
    uint8_t out[4];
    for (const result_case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.ret));
        // Run again for each case, since messages and call counts would otherwise add up across
        // the loop.
        SetUp();
        fake_decoder().result = c.ret;
        const int32_t r = xz_decompress_buffer(in, sizeof in, out, record_message);
        if (c.message == nullptr) {
            EXPECT_EQ(r, 0);
            EXPECT_THAT(recorded_messages(), IsEmpty());
        } else {
            EXPECT_EQ(r, -1);
            EXPECT_THAT(recorded_messages(), ElementsAre(c.message));
        }
        EXPECT_EQ(fake_decoder().crc_inits, 1);
        EXPECT_EQ(fake_decoder().runs, 1);
        // The decoder is ended after a failed run too; without that its blocks would stay live and
        // the heap check below would fail.
        EXPECT_EQ(fake_decoder().ends, 1);
        expect_heap_whole();
    }
}

// The output bound is the size word in the range's last four bytes, at whatever alignment.
TEST_F(PayloadDecoding, DecoderSeesTheWholeRangeAndTheSizeWordAsOutputBound) {
    // The size word begins at offset 9 and is little-endian: 78 56 34 12 reads as 0x12345678. The
    // one-byte output is enough because the script has no bytes to write.
    uint8_t in[13] = {0xfd, '7', 'z', 'X', 'Z', 0, 1, 2, 3, 0x78, 0x56, 0x34, 0x12};
    uint8_t out[1];
    EXPECT_EQ(xz_decompress_buffer(in, sizeof in, out, record_message), 0);
    const xz_buf& seen = fake_decoder().seen;
    EXPECT_EQ(seen.in, in);
    EXPECT_EQ(seen.in_pos, 0u);
    // The size word is counted as input too, so this is 13 and not 9.
    EXPECT_EQ(seen.in_size, sizeof in);
    EXPECT_EQ(seen.out, out);
    EXPECT_EQ(seen.out_pos, 0u);
    EXPECT_EQ(seen.out_size, 0x12345678u);
}

TEST_F(PayloadDecoding, RangeTooShortForASizeWordGivesNoRoomForOutput) {
    // Three 0xff bytes cannot hold the four-byte word, so the bound must be 0 and not a number
    // made from them.
    const uint8_t in[3] = {0xff, 0xff, 0xff};
    uint8_t out[1];
    // Only the buffer the decoder was given matters here, not how the fake decoder answers.
    (void)xz_decompress_buffer(in, sizeof in, out, record_message);
    EXPECT_EQ(fake_decoder().seen.in_size, 3u);
    EXPECT_EQ(fake_decoder().seen.out_size, 0u);
}

TEST_F(PayloadDecoding, HeapTooSmallForTheDecoderIsOutOfMemoryAndLeavesTheHeapWhole) {
    // Room for the first two blocks only.
    heap_end = heap_start + fake_decoder_blocks[0] + fake_decoder_blocks[1] + 64;
    const uint8_t in[8] = {};
    uint8_t out[4];
    EXPECT_EQ(xz_decompress_buffer(in, sizeof in, out, record_message), -1);
    EXPECT_THAT(recorded_messages(), ElementsAre(out_of_memory));
    EXPECT_TRUE(fake_decoder().init_failed);
    // The third block of 17432 bytes is refused, so setup fails and nothing is decoded; the first
    // two blocks are released by the setup itself.
    EXPECT_EQ(fake_decoder().runs, 0);
    expect_heap_whole();
}

class DecompressImage : public PayloadDecoding {
  protected:
    // A stream stand-in followed by its size word, 6.
    const std::vector<uint8_t> payload{0xfd, '7', 'z', 'X', 'Z', 0, 0x06, 0, 0, 0};
    uint8_t kernel[8] = {};
    const uintptr_t heap_first = reinterpret_cast<uintptr_t>(heap_arena);
    // The base SetUp must come first: it resets the script, which would wipe the output set here.
    void SetUp() override {
        PayloadDecoding::SetUp();
        set_payload(payload);
        set_halt_routine(record_message);
        fake_decoder().output = {1, 2, 3, 4, 5, 6, 7, 8};
    }
};

TEST_F(DecompressImage, DecodesThePayloadToTheKernelAndSaysSo) {
    put_char_recorder chars;
    decompress_image(kernel, heap_first, heap_first + heap_bytes, 0x8e0);

    EXPECT_EQ(stored_kernel_address, reinterpret_cast<uintptr_t>(kernel));
    EXPECT_EQ(heap_start, heap_first);
    EXPECT_EQ(heap_end, heap_first + heap_bytes);
    EXPECT_EQ(machine_number, 0x8e0u);
    EXPECT_EQ(fake_decoder().seen.in, payload.data());
    EXPECT_EQ(fake_decoder().seen.in_size, payload.size());
    // The script offers eight bytes, but the payload's size word allows six, so the last two stay
    // zero.
    EXPECT_THAT(kernel, ElementsAre(1, 2, 3, 4, 5, 6, 0, 0));
    EXPECT_EQ(chars.text(), "Uncompressing Pelko... done, booting the kernel.\n");
    EXPECT_THAT(recorded_messages(), IsEmpty());
    expect_heap_whole();
}

// The image's halt never returns; one that does shows the driver's own message after the
// decoder's, and no claim of success.
TEST_F(DecompressImage, FailureHaltsWithTheDecodersMessageThenTheDrivers) {
    fake_decoder().result = XZ_FORMAT_ERROR;
    put_char_recorder chars;
    decompress_image(kernel, heap_first, heap_first + heap_bytes, 0xffffffff);
    // The order matters: the decoder's specific reason is reported before the driver's general
    // one.
    EXPECT_THAT(recorded_messages(), ElementsAre(wrong_magic, "decompressor returned an error"));
    EXPECT_EQ(chars.text(), "Uncompressing Pelko...");
    EXPECT_EQ(machine_number, 0xffffffffu);
}

} // namespace
