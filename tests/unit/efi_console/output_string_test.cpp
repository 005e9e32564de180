// The UTF-8 to UTF-16 conversion and its chunking, checked on the exact chunks the firmware
// double's console received.
#include "console_output.h"
#include "firmware_double.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using pelko::testing::console_double;
using pelko::testing::firmware_double;

// Sends byte strings through output_string and compares the exact UTF-16 chunks the console double
// recorded. The first table covers conversion, with malformed bytes coming out one unit each at
// their own value; the second covers chunk lengths, where a chunk goes out once it holds 126 units
// and the rest follows at the end. The single tests then check what stays together in a chunk, a
// console that refuses text, a console swapped between calls, and the status output_utf16 returns.
struct conversion_case {
    const char* name;
    std::string bytes;
    std::u16string units;
};

void PrintTo(const conversion_case& c, std::ostream* os) {
    *os << c.name;
}

class OutputStringConversion : public ::testing::TestWithParam<conversion_case> {};

TEST_P(OutputStringConversion, WritesTheExpectedUnitsInOneChunk) {
    firmware_double fw;
    output_string(GetParam().bytes.c_str());
    // Each row is far below the flush threshold, so more than one chunk would mean an early flush.
    ASSERT_EQ(fw.console().chunks().size(), 1u);
    EXPECT_EQ(fw.console().chunks()[0], GetParam().units);
}

// A line feed gets its carriage return even after one already there, so CR LF comes out as CR CR
// LF. A broken sequence gives up only its first byte and decoding starts again at the next: e2 c3
// a9 gives e2 alone and then e9 from the valid pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputStringConversion,
    ::testing::Values(
        conversion_case{"line_feed_gets_carriage_return", "a\nb", u"a\r\nb"},
        conversion_case{"carriage_return_line_feed", "\r\n", u"\r\r\n"},
        conversion_case{"two_bytes", "\xc3\xa9", u"\u00e9"},
        conversion_case{"smallest_two_bytes", "\xc2\x80", u"\u0080"},
        conversion_case{"largest_two_bytes", "\xdf\xbf", u"\u07ff"},
        conversion_case{"three_bytes", "\xe2\x82\xac", u"\u20ac"},
        conversion_case{"largest_three_bytes", "\xef\xbf\xbf", std::u16string{0xffff}},
        conversion_case{"four_bytes_as_surrogate_pair", "\xf0\x9f\x98\x80", {0xd83d, 0xde00}},
        conversion_case{"largest_code_point", "\xf4\x8f\xbf\xbf", {0xdbff, 0xdfff}},
        conversion_case{"over_long_two_bytes", "\xc0\x80", {0xc0, 0x80}},
        conversion_case{"over_long_three_bytes", "\xe0\x9f\xbf", {0xe0, 0x9f, 0xbf}},
        conversion_case{"over_long_four_bytes", "\xf0\x8f\xbf\xbf", {0xf0, 0x8f, 0xbf, 0xbf}},
        conversion_case{"surrogate_code_point", "\xed\xa0\x80", {0xed, 0xa0, 0x80}},
        conversion_case{"above_largest_code_point", "\xf4\x90\x80\x80", {0xf4, 0x90, 0x80, 0x80}},
        conversion_case{"lone_lead_byte_at_end", "\xe2", {0xe2}},
        conversion_case{"sequence_cut_by_ascii",
                        "\xe2\x82"
                        "A",
                        {0xe2, 0x82, 'A'}},
        conversion_case{"lead_byte_after_cut_is_decoded_afresh", "\xe2\xc3\xa9", {0xe2, 0xe9}},
        conversion_case{"stray_continuation_byte", "\x80x", {0x80, 'x'}},
        conversion_case{"five_byte_lead", "\xf8\x88\x80\x80\x80", {0xf8, 0x88, 0x80, 0x80, 0x80}},
        conversion_case{"all_ones_byte", "\xff", {0xff}}),
    [](const auto& info) { return std::string(info.param.name); });

struct chunking_case {
    const char* name;
    std::string bytes;
    // Counted in UTF-16 units, not bytes: a line feed counts two with its carriage return, and the
    // four-byte smiley two.
    std::vector<size_t> chunk_sizes;
};

void PrintTo(const chunking_case& c, std::ostream* os) {
    *os << c.name;
}

class OutputStringChunking : public ::testing::TestWithParam<chunking_case> {};

// For ASCII only: each byte is widened by itself, which would be wrong for a multi-byte sequence.
std::u16string widened_with_carriage_returns(const std::string& ascii) {
    std::u16string units;
    for (char c : ascii) {
        if (c == '\n') {
            units.push_back(u'\r');
        }
        units.push_back(static_cast<unsigned char>(c));
    }
    return units;
}

TEST_P(OutputStringChunking, FlushesAtTheThresholdAndAtTheEnd) {
    firmware_double fw;
    output_string(GetParam().bytes.c_str());
    std::vector<size_t> sizes;
    for (const auto& chunk : fw.console().chunks()) {
        sizes.push_back(chunk.size());
    }
    EXPECT_EQ(sizes, GetParam().chunk_sizes);
}

// One short of the threshold of 126, so a character that makes two units takes the chunk to 127.
const std::string a125(125, 'a');
const std::string smiley = "\xf0\x9f\x98\x80";

// The length is compared after a whole character is added: 125 and a pair make 127 before the
// flush, 124 and a pair make exactly 126. Plain text of 300 splits into 126, 126 and 48.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputStringChunking,
    ::testing::Values(chunking_case{"empty_text_makes_no_call", "", {}},
                      chunking_case{"one_byte", "x", {1}},
                      chunking_case{"exactly_the_threshold", std::string(126, 'a'), {126}},
                      chunking_case{"one_past_the_threshold", std::string(127, 'a'), {126, 1}},
                      chunking_case{"three_hundred_bytes", std::string(300, 'a'), {126, 126, 48}},
                      chunking_case{"line_feed_completes_a_full_chunk", a125 + "\nz", {127, 1}},
                      chunking_case{
                          "surrogate_pair_completes_a_full_chunk", a125 + smiley + "z", {127, 1}},
                      chunking_case{"surrogate_pair_reaches_the_threshold",
                                    std::string(124, 'a') + smiley + "z",
                                    {126, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OutputString, LineFeedAndItsCarriageReturnStayInTheSameChunk) {
    firmware_double fw;
    output_string((a125 + "\nz").c_str());
    ASSERT_EQ(fw.console().chunks().size(), 2u);
    // The full chunk is 125 letters, the carriage return and the line feed; the length table
    // checks only that these are 127 units.
    EXPECT_EQ(fw.console().chunks()[0], widened_with_carriage_returns(a125 + "\n"));
    EXPECT_EQ(fw.console().chunks()[1], u"z");
}

TEST(OutputString, SurrogatePairIsNeverSplitBetweenChunks) {
    firmware_double fw;
    output_string((a125 + smiley).c_str());
    ASSERT_EQ(fw.console().chunks().size(), 1u);
    EXPECT_EQ(fw.console().chunks()[0].substr(125), (std::u16string{0xd83d, 0xde00}));
}

TEST(OutputString, KeepsWritingWhenTheConsoleRefusesText) {
    firmware_double fw;
    fw.console().fail_output(EFI_UNSUPPORTED);
    output_string(std::string(300, 'a').c_str());
    // The double records refused text too, so three chunks show that the first failure did not
    // stop the output.
    EXPECT_EQ(fw.console().chunks().size(), 3u);
    EXPECT_EQ(fw.console().text(), std::u16string(300, u'a'));
}

TEST(OutputString, WritesToTheConsoleTheSystemTableNamesAtEachCall) {
    firmware_double fw;
    console_double replacement("replacement");
    output_string("first");
    // A console pointer kept from the first call would send the second text to the old console.
    fw.table()->ConOut = replacement.protocol();
    output_string("second");
    EXPECT_EQ(fw.console().text(), u"first");
    EXPECT_EQ(replacement.text(), u"second");
}

TEST(OutputUtf16, ReturnsTheConsolesStatus) {
    firmware_double fw;
    EXPECT_EQ(output_utf16(u"ok"), EFI_SUCCESS);
    fw.console().fail_output(EFI_UNSUPPORTED);
    EXPECT_EQ(output_utf16(u"refused"), EFI_UNSUPPORTED);
    // The parentheses keep the macro from splitting the braced list at its comma.
    EXPECT_EQ(fw.console().chunks(), (std::vector<std::u16string>{u"ok", u"refused"}));
}

} // namespace
