// The command line from the load options: where the text ends, the byte count of each kind
// of unit, the cut at 1024 bytes before the last white space outside double quotes with its
// message, the size reported, and a failed allocation.
#include <gtest/gtest.h>

#include "firmware_double.h"
#include "load_options.h"
#include "status_printer.h"
#include "system_table.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using namespace pelko::efi;
using pelko::testing::firmware_double;

// Turns UTF-16 load options into the command line with convert_load_options and checks four
// results together: the text, the size reported, the pool block that holds it and the message on
// the console. Each row of load_cases becomes a loaded image in the one parameterized test, with
// repeat building the long patterned inputs. Two plain tests cover a failed allocation and
// adjust_load_options, which leaves both its arguments as they are.
template <typename Text>
Text repeat(const Text& s, size_t n) {
    Text out;
    while (n-- > 0) {
        out += s;
    }
    return out;
}

struct load_case {
    const char* name;
    std::u16string options;
    std::string want;
    // Counts the terminating NUL, so empty text has size 1 and quiet has 6. No row wants 0, which
    // lets the test start from 0 and notice a size never written.
    UINTN want_size;
    int cut_to = -1;                         // the count in the message; -1: no message
    std::optional<UINT32> options_size = {}; // LoadOptionsSize when not the units' bytes
    bool null_options = false;
};

std::vector<load_case> load_cases() {
    const std::string a1023(1023, 'a');
    // A cut drops the white space it falls on: in ab cd and 1030 x the last space is at offset 5,
    // so five bytes stay and the size is 6. Without white space outside quotes nothing stays, and
    // the message says 0. In the last row 146 groups of seven bytes make 1022, the next euro sign
    // passes the limit, and the cut goes back to the space at offset 1021.
    return {
        {"null_options", u"", "", 1, -1, 0, true},
        {"null_options_with_a_size", u"", "", 1, -1, 8, true},
        {"size_0", u"ab", "", 1, -1, 0},
        {"size_1", u"ab", "", 1, -1, 1},
        {"odd_size_drops_the_last_byte", u"ab", "a", 2, -1, 3},
        {"line_feed_ends_the_text", u"a b\nc", "a b", 4},
        {"nul_ends_the_text", std::u16string(u"a b\0c", 5), "a b", 4},
        {"no_nul_needed", u"quiet", "quiet", 6},
        {"two_byte_character", u"\u00e9", "\xc3\xa9", 3},
        {"three_byte_character", u"\u20ac", "\xe2\x82\xac", 4},
        {"surrogate_pair", u"\U0001F600", "\xf0\x9f\x98\x80", 5},
        {"high_surrogate_as_last_unit", u"a\xd800", "a", 2},
        {"unpaired_high_surrogate",
         u"a\xd800"
         u"b",
         "a\xef\xbf\xbd"
         "b",
         6},
        {"lone_low_surrogate", u"\xdc00", "\xef\xbf\xbd", 4},
        // The formatter takes half a pair only with room for four bytes, so one that ends
        // the counted text is left out; the size still counts its three bytes.
        {"unpaired_high_surrogate_before_the_end", u"a\xd800\n", "a", 5},
        {"1023_bytes_stay_whole", std::u16string(1023, u'a'), a1023, 1024},
        {"1024_bytes_without_white_space", std::u16string(1024, u'a'), "", 1, 0},
        {"white_space_at_1023", std::u16string(1023, u'a') + u" b", a1023, 1024, 1023},
        {"cut_before_the_last_space", u"ab cd " + std::u16string(1030, u'x'), "ab cd", 6, 5},
        {"tab_is_a_cut_point", u"ab\t" + std::u16string(1030, u'x'), "ab", 3, 2},
        {"vertical_tab_form_feed_carriage_return", u"a\v\f\r" + std::u16string(1030, u'x'), "a\v\f",
         4, 3},
        {"no_break_space_is_no_cut_point", u"ab\u00a0" + std::u16string(1030, u'x'), "", 1, 0},
        {"leading_space_cuts_to_nothing", u" " + std::u16string(1030, u'x'), "", 1, 0},
        {"quoted_space_is_no_cut_point", u"a b=\"" + repeat(std::u16string(u"c d "), 300) + u"\"",
         "a", 2, 1},
        {"quoted_value_without_cut_point", u"\"" + repeat(std::u16string(u"c d "), 300), "", 1, 0},
        {"space_after_closed_quotes", u"x=\"a b\" " + std::u16string(1030, u'y'), "x=\"a b\"", 8,
         7},
        // 1022 bytes and then a two-byte character: the count jumps to 1024.
        {"two_byte_character_crosses_the_limit", u"x " + std::u16string(1020, u'a') + u"\u00e9",
         "x", 2, 1},
        {"two_byte_character_reaches_1023", u"x " + std::u16string(1019, u'a') + u"\u00e9",
         "x " + std::string(1019, 'a') + "\xc3\xa9", 1024},
        {"pair_crosses_the_limit", u"x " + std::u16string(1020, u'a') + u"\U0001F600", "x", 2, 1},
        {"white_space_past_the_limit_is_not_seen", u"a " + std::u16string(1030, u'b') + u" c", "a",
         2, 1},
        {"line_feed_before_the_limit_ends_without_a_cut",
         u"a " + std::u16string(1020, u'b') + u"\n" + std::u16string(10, u'c'),
         "a " + std::string(1020, 'b'), 1023},
        // Groups of seven bytes: the 147th euro sign takes the count from 1022 to 1025.
        {"limit_with_multibyte_text", repeat(std::u16string(u"\u20ac\u20ac "), 200),
         repeat(std::string("\xe2\x82\xac\xe2\x82\xac "), 146).substr(0, 1021), 1022, 1021},
    };
}

class LoadOptions : public ::testing::TestWithParam<load_case> {
  protected:
    firmware_double fw;
};

TEST_P(LoadOptions, GiveTheCommandLine) {
    const load_case& c = GetParam();
    EFI_LOADED_IMAGE_PROTOCOL image{};
    std::u16string options = c.options; // the image's own copy
    image.LoadOptions = c.null_options ? nullptr : options.data();
    // Two bytes a unit, so quiet gives 10 and no terminating NUL is counted.
    image.LoadOptionsSize = c.options_size.value_or(static_cast<UINT32>(options.size() * 2));

    UINTN size = 0;
    char* cmdline = convert_load_options(&image, &size);
    ASSERT_NE(cmdline, nullptr);
    EXPECT_EQ(std::string(cmdline), c.want);
    EXPECT_EQ(size, c.want_size);
    const auto pool = fw.memory().pool();
    ASSERT_EQ(pool.size(), 1u);
    EXPECT_EQ(pool[0].address, reinterpret_cast<UINTN>(cmdline));
    EXPECT_EQ(pool[0].type, EfiLoaderData);
    // The block is as large as the size reported even when the text is shorter, as in the row that
    // wants a with size 5.
    EXPECT_EQ(pool[0].size, c.want_size);

    std::u16string notice;
    // A cut to 0 bytes is still announced, so only -1 means silence; the notice then stays empty
    // and the console must have received nothing.
    if (c.cut_to >= 0) {
        const std::string n = std::to_string(c.cut_to);
        notice = u"EFI stub: ERROR: Command line is too long: truncated to " +
                 std::u16string(n.begin(), n.end()) + u" bytes\r\n";
    }
    EXPECT_EQ(fw.console().text(), notice);
    EXPECT_EQ(options, c.options) << "the load options changed";
    // The caller owns the command line and returns it to the pool; only then can nothing be
    // outstanding.
    system_table->BootServices->FreePool(cmdline);
    EXPECT_TRUE(fw.nothing_outstanding());
}

// gtest accepts only letters, digits and underscores in these names and wants them unique, so new
// rows need such a name.
INSTANTIATE_TEST_SUITE_P(Cases, LoadOptions, ::testing::ValuesIn(load_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LoadOptionsFailure, FailedAllocationIsNullWithTheSizeUnwritten) {
    firmware_double fw;
    std::u16string options = u"quiet";
    EFI_LOADED_IMAGE_PROTOCOL image{};
    image.LoadOptions = options.data();
    image.LoadOptionsSize = 10;
    fw.fail_call("AllocatePool", 1, EFI_OUT_OF_RESOURCES);
    // A marker this conversion could not produce, as quiet would give 6, so an early write to the
    // size shows.
    UINTN size = 12345;
    EXPECT_EQ(convert_load_options(&image, &size), nullptr);
    EXPECT_EQ(size, 12345u);
    EXPECT_TRUE(fw.nothing_outstanding());
    EXPECT_TRUE(fw.console().chunks().empty());
}

TEST(AdjustLoadOptions, ChangesNeither) {
    CHAR16 text[] = u"dtb=a";
    CHAR16* options = text;
    UINT32 size = sizeof text;
    // Both go in by address, so the call could move the pointer or change the size. The check on
    // options compares addresses, not text, and the size is 12 bytes: five characters and the NUL.
    adjust_load_options(&options, &size);
    EXPECT_EQ(options, text);
    EXPECT_EQ(size, sizeof text);
}

} // namespace
