// The printer's level filter, prefix, marker removal and truncation notice, as seen on the
// firmware double's console.
#include "console_output.h"
#include "firmware_double.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using pelko::testing::firmware_double;

// Restores the load value so the tests do not leak their level into each other.
class PrintMessage : public ::testing::Test {
  protected:
    ~PrintMessage() override { log_level = 7; }
    firmware_double fw;
};

// The fields shown and result measure different things: shown is the whole console text, while
// result is the return value, which counts neither the prefix nor the carriage return added before
// a line feed. "hello\n" gives 6, yet 17 units reach the console.
struct level_case {
    const char* name;
    int32_t level;
    std::string fmt;
    std::u16string shown;
    int result;
};

// GoogleTest finds this by argument type and prints the case name in its messages instead of
// dumping the struct's bytes.
void PrintTo(const level_case& c, std::ostream* os) {
    *os << c.name;
}

class PrintMessageLevels : public ::testing::TestWithParam<level_case> {
  protected:
    // This fixture does not derive from PrintMessage, so it has to restore the level itself.
    ~PrintMessageLevels() override { log_level = 7; }
    firmware_double fw;
};

TEST_P(PrintMessageLevels, FiltersPrefixesAndStripsTheMarker) {
    const auto& c = GetParam();
    log_level = c.level;
    EXPECT_EQ(print_message(c.fmt.c_str()), c.result);
    EXPECT_EQ(fw.console().text(), c.shown);
    // Empty text alone would also match a write of an empty string, so the chunk list must be
    // empty too.
    if (c.shown.empty()) {
        EXPECT_TRUE(fw.console().chunks().empty()) << "a filtered message wrote something";
    }
}

// A level digit is shown only when it is strictly below log_level: level 0 appears at 1 and is
// filtered at 0. Text without a digit gets no prefix and is still shown at 0, but not at -1. An
// octal escape takes at most three digits, so "\0018x" is the byte 1 followed by "8x"; 8 is no
// level, so all three bytes are printed and counted.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintMessageLevels,
    ::testing::Values(
        level_case{"information_at_load_level", 7, MESSAGE_INFO "hello\n", u"EFI stub: hello\r\n",
                   6},
        level_case{"debug_filtered_at_load_level", 7, MESSAGE_DEBUG "DEBUG: x", u"", 0},
        level_case{"text_without_level_unprefixed", 7, "plain", u"plain", 5},
        level_case{"error_shown_when_quiet", 4, MESSAGE_ERROR "ERROR: e", u"EFI stub: ERROR: e", 8},
        level_case{"warning_filtered_when_quiet", 4, MESSAGE_WARNING "WARNING: w", u"", 0},
        level_case{"debug_shown_with_debug_level", 10, "\0017DEBUG: d", u"EFI stub: DEBUG: d", 8},
        level_case{"level_zero_shown_above_zero", 1, "\0010z", u"EFI stub: z", 1},
        level_case{"level_zero_filtered_at_zero", 0, "\0010z", u"", 0},
        level_case{"no_level_shown_at_zero", 0, "plain", u"plain", 5},
        level_case{"no_level_filtered_below_zero", -1, "plain", u"", 0},
        level_case{"continuation_marker_removed", 7, MESSAGE_CONTINUE "more", u"more", 4},
        level_case{"continuation_marker_at_level_zero", 0, "\001cmore", u"more", 4},
        level_case{"digit_eight_is_no_marker", 10, "\0018x",
                   u"\u0001"
                   "8x",
                   3},
        level_case{"digit_nine_is_no_marker", 7, "\0019x",
                   u"\u0001"
                   "9x",
                   3},
        level_case{"marker_byte_alone", 7, "\001", u"\u0001", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PrintMessage, WritesThePrefixTextAndNoticeSeparately) {
    const std::string text(256, 'x');
    EXPECT_EQ(print_message(("\0016" + text).c_str()), -1);
    const auto& chunks = fw.console().chunks();
    // This must be an ASSERT, because the lines below index the chunks up to 4.
    ASSERT_EQ(chunks.size(), 5u);
    EXPECT_EQ(chunks[0], u"EFI stub: ");
    // Only the sum is fixed here, so the text may be divided among its three writes in any way.
    EXPECT_EQ(chunks[1].size() + chunks[2].size() + chunks[3].size(), 255u);
    EXPECT_EQ(chunks[4], u"[Message truncated]\r\n");
    // The console path calls the firmware for nothing but text: no pool, no pages.
    EXPECT_EQ(fw.log().calls(), std::vector<std::string>(5, "ConOut.OutputString"));
}

struct length_case {
    size_t length;
    int result;
    bool notice;
};

TEST_F(PrintMessage, ShowsAtMost255BytesAndThenTheNotice) {
    for (const auto c : {length_case{254, 254, false}, length_case{255, 255, false},
                         length_case{256, -1, true}, length_case{1000, -1, true}}) {
        // One console serves all four lengths, so the text of the previous round has to go first.
        fw.console().clear();
        const std::string text(c.length, 'y');
        EXPECT_EQ(print_message(text.c_str()), c.result) << c.length;
        std::u16string want(std::min<size_t>(c.length, 255), u'y');
        if (c.notice) {
            want += u"[Message truncated]\r\n";
        }
        EXPECT_EQ(fw.console().text(), want) << c.length;
    }
}

TEST_F(PrintMessage, FormatsTheCallersValues) {
    EXPECT_EQ(print_message("\0016n=%d %s\n", 42, "ok"), 8);
    EXPECT_EQ(fw.console().text(), u"EFI stub: n=42 ok\r\n");
}

TEST_F(PrintMessage, NoticeCountsFormattedNotLiteralLength) {
    const std::string filler(250, 'f');
    // The format is only four bytes long, but it expands to 250 + 6 = 256, one more than fits, so
    // the final "6" is lost.
    EXPECT_EQ(print_message("%s%s", filler.c_str(), "123456"), -1);
    EXPECT_EQ(fw.console().text(),
              std::u16string(250, u'f') + u"12345" + u"[Message truncated]\r\n");
}

// A two-byte character from UTF-16 that would end at byte 256 is left out whole, so the
// console never sees half a character before the notice.
TEST_F(PrintMessage, CutNeverSplitsACharacterFromUtf16) {
    const std::string filler(254, 'f');
    EXPECT_EQ(print_message("%s%ls", filler.c_str(), u"\u00e9"), -1);
    EXPECT_EQ(fw.console().text(), std::u16string(254, u'f') + u"[Message truncated]\r\n");
}

TEST_F(PrintMessage, ResultIsUnaffectedByARefusingConsole) {
    fw.console().fail_output(EFI_UNSUPPORTED);
    // The nine bytes of "ERROR: x\n" are still counted, and the prefix and text are still sent,
    // although the console answers each write with an error.
    EXPECT_EQ(print_message("\0013ERROR: x\n"), 9);
    EXPECT_EQ(fw.console().text(), u"EFI stub: ERROR: x\r\n");
}

} // namespace
