// Cutting arguments out of a command line in place: names, values, quotes, white space.
#include <gtest/gtest.h>

#include "text.h"

#include <optional>
#include <string>
#include <vector>

namespace {

// Owns copies of the three strings, since the pointers they come from lead into a buffer that is
// gone once split_copy returns. The optional keeps "a", which has no value, apart from a value
// that is present but empty, as in a="".
struct split {
    std::string param;
    std::optional<std::string> value;
    std::string rest;
};

// The splitter cuts in place, so it needs a writable buffer with its own terminating NUL; a string
// literal would not do.
split split_copy(const std::string& text) {
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back(0);
    char* param = nullptr;
    // Neither null nor a usable address: an argument without a value passes only if the splitter
    // itself stores null here.
    char* value = reinterpret_cast<char*>(1);
    char* rest = pelko::efi::split_next_argument(copy.data(), &param, &value);
    split s{param, std::nullopt, rest};
    if (value != nullptr) {
        s.value = value;
    }
    return s;
}

// An opening quote is dropped at the start of an argument or of its value, and its closing partner
// only at the very end; elsewhere quotes stay but still protect white space. So "a b"=c keeps the
// second quote in its name. A quote left open runs to the end of the text. The split is at the
// first equals sign that is not the first character: "a==b" gives "=b", and "=x" is a name with no
// value.
TEST(SplitNextArgument, NamesValuesAndQuotes) {
    const std::optional<std::string> none;
    struct {
        std::string text;
        std::string param;
        std::optional<std::string> value;
        std::string rest;
    } const rows[] = {
        {"quiet rest", "quiet", none, "rest"},
        {"efi=debug,novamap x", "efi", "debug,novamap", "x"},
        {"dtb=\"a b\" x", "dtb", "a b", "x"},
        {"\"quoted arg\" n", "quoted arg", none, "n"},
        {"\"a=b c\"", "a", "b c", ""},
        {"\"a b\"=c d", "a b\"", "c", "d"},
        {"a=b\"c d\"", "a", "b\"c d\"", ""},
        {"a=\"\"", "a", "", ""},
        {"a=\" b", "a", " b", ""},
        {"=x ", "=x", none, ""},
        {"a==b", "a", "=b", ""},
        {"a\tb", "a", none, "b"},
        {"a\xa0"
         "b",
         "a", none, "b"},
        {"x\xc3\xa0y z", "x\xc3", none, "y z"}, // 0xa0 splits also inside U+00E0
        {"", "", none, ""},
        {"a   \t b", "a", none, "b"},
        {"\"", "", none, ""},
        {"a=\"", "a", "", ""},
        {"mid\"dle quote\" x", "mid\"dle quote\"", none, "x"},
    };
    for (const auto& r : rows) {
        const split got = split_copy(r.text);
        EXPECT_EQ(got.param, r.param) << r.text;
        EXPECT_EQ(got.value, r.value) << r.text;
        EXPECT_EQ(got.rest, r.rest) << r.text;
    }
}

// Compares addresses, not contents: name and return value must both be the text's own NUL, so a
// loop that continues from the return value ends there and does not run past the buffer.
TEST(SplitNextArgument, EmptyTextReturnsItsNul) {
    char text[] = "";
    char* param = nullptr;
    char* value = nullptr;
    EXPECT_EQ(pelko::efi::split_next_argument(text, &param, &value), text);
    EXPECT_EQ(param, text);
    EXPECT_EQ(value, nullptr);
}

TEST(SplitNextArgument, WalksAWholeCommandLine) {
    // An array rather than a pointer to the literal, because the splitting writes NULs into it.
    char line[] = "quiet efi=debug dtb=\"my file.dtb\"   video=efifb:auto";
    std::vector<std::pair<std::string, std::string>> got;
    // Leading white space is skipped once, before the loop. Each call returns the start of the
    // next argument with the white space already passed, as the three blanks before "video" show,
    // so reaching the NUL is the sole end condition.
    for (char* p = pelko::efi::skip_white_space(line); *p != 0;) {
        char* param = nullptr;
        char* value = nullptr;
        p = pelko::efi::split_next_argument(p, &param, &value);
        // "-" marks an argument without a value, keeping it distinct from an empty one.
        got.emplace_back(param, value != nullptr ? value : "-");
    }
    const std::vector<std::pair<std::string, std::string>> want = {
        {"quiet", "-"}, {"efi", "debug"}, {"dtb", "my file.dtb"}, {"video", "efifb:auto"}};
    EXPECT_EQ(got, want);
}

// The byte 0xa0 counts as white space and 0x85 does not, so the skipping is by single bytes and
// knows nothing of UTF-8. Text made up of blanks alone stops on its NUL, at offset 3 for three
// blanks.
TEST(SkipWhiteSpace, StopsAtTheFirstOtherByteOrTheNul) {
    struct {
        const char* text;
        ptrdiff_t skipped;
    } const rows[] = {{"", 0},          {"x", 0},   {" \t\n\v\f\r x", 7},
                      {"\xa0\xa0y", 2}, {"   ", 3}, {"\x85x", 0}};
    for (const auto& r : rows) {
        EXPECT_EQ(pelko::efi::skip_white_space(r.text) - r.text, r.skipped) << r.text;
    }
}

} // namespace
