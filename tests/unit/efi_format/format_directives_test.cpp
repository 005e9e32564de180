// The directive grammar, conversion by conversion, against the texts the firmware side
// relies on.
#include <gtest/gtest.h>

#include "format_test_support.h"

#include <cstdint>
#include <cstdio>

namespace {

using pelko::testing::case_of;
using pelko::testing::expect_rows;

TEST(FormatDirectives, SignedDecimalWithWidthSignAndPadding) {
    expect_rows({
        case_of("   -5|", "%5d|", -5), case_of("-5   |", "%-5d|", -5),
        case_of("-0005|", "%05d|", -5),
        case_of("+5 -5  5 -5 +7", "%+d %+d % d % d %+ d", 5, -5, 5, -5, 7), case_of("42", "%i", 42),
        case_of("-2147483648", "%d", INT32_MIN), case_of("12", "%#d", 12), // "#" is no flag of d
        case_of("7", "%+u", 7u), // plus and space do nothing for unsigned forms
        case_of("7", "% u", 7u), case_of("  3", "%3u", 3u),
        case_of("-5   ", "%-05d", -5), // left-justify clears zero-pad
    });
}

TEST(FormatDirectives, HexadecimalOctalAndAlternateForm) {
    expect_rows({
        case_of("beef BEEF 0xbeef 0XBEEF 0x0", "%x %X %#x %#X %#x", 0xbeef, 0xbeef, 0xbeef, 0xbeef,
                0),
        case_of("0x00001f", "%#08x", 0x1f),
        case_of("    0x1f", "%#8x", 0x1f),
        case_of("0x1f    ", "%-#8x", 0x1f),
        case_of("     01f", "%08.3x", 0x1f),
        case_of("010", "%#o", 8),
        case_of("0017", "%#.4o", 017), // enough leading zeros already: no extra one
        case_of("1f", "%+x", 0x1f),
    });
}

TEST(FormatDirectives, ValueZeroAndPrecision) {
    expect_rows({
        case_of("", "%.0x", 0), case_of("", "%#.0x", 0), case_of("", "%.0d", 0),
        case_of("0", "%#o", 0), case_of("0", "%#.0o", 0), case_of("+", "%+.0d", 0),
        case_of("0", "%d", 0), case_of("   ", "%3.0u", 0u), case_of("00042", "%.5d", 42),
        case_of("-00042", "%.5d", -42),
        case_of("  -042", "%06.3d", -42), // a precision clears zero-pad
    });
}

TEST(FormatDirectives, PointersAreEightHexDigitsByDefault) {
    const void* p = reinterpret_cast<const void*>(uintptr_t{0x1234});
    expect_rows({
        case_of("00001234", "%p", p),
        case_of("0x00001234", "%#p", p),
        case_of("1234", "%.2p", p),
        case_of("0000000000001234", "%016p", p),
        case_of("0x00000000001234", "%#016p", p),
        case_of("00001234", "%llp", p), // length is ignored
        case_of("00000000", "%p", static_cast<const void*>(nullptr)),
    });
}

TEST(FormatDirectives, LengthsNarrowOrWidenTheValue) {
    expect_rows({
        case_of("4294967295", "%u", 0xffffffffu),
        case_of("18446744073709551615", "%llu", UINT64_MAX),
        case_of("-9223372036854775808", "%lld", INT64_MIN),
        case_of("9223372036854775807", "%lld", INT64_MAX),
        case_of("1777777777777777777777", "%llo", UINT64_MAX),
        case_of("ffffffffffffffff", "%llx", UINT64_MAX),
        case_of("ffffffff", "%lx", 0xfffffffful),
        case_of("-1", "%ld", -1l),
        case_of("65535", "%hu", 0x1ffff),
        case_of("-1", "%hd", 0x1ffff),
        case_of("255", "%hhu", 0x1ff),
        case_of("-1", "%hhd", 0x1ff),
        case_of("2345", "%hx", 0x12345),
        case_of("0", "%hhu", 0x100),
        case_of("", "%.0hhu", 0),
        case_of("24", "%.0hhu", 24),
        case_of("-128", "%hhd", 0x80),
    });
}

TEST(FormatDirectives, StarTakesWidthAndPrecisionFromTheArguments) {
    expect_rows({
        case_of("    1", "%*d", 5, 1),
        case_of("2    ", "%-*d", 5, 2),
        case_of("3    ", "%*d", -5, 3), // a negative width left-justifies
        case_of("00001", "%.*d", 5, 1),
        case_of("2", "%.*d", -1, 2), // a negative precision is absent
        case_of("000003", "%0*d", 6, 3),
        case_of("000004", "%0*.*d", 6, -1, 4), // and leaves zero-pad set
        case_of("  005", "%*.*d", 5, 3, 5),
        case_of("ab", "%.*s", 2, "abcdef"),
    });
}

TEST(FormatDirectives, CharactersAndEightBitStrings) {
    expect_rows({
        case_of("AB    C|D  |", "%c%c%5c|%-3c|", 0x41, 0x142, 0x43, 0x44),
        case_of(std::string("a\0b", 3), "a%cb", 0), // a 0 byte is stored and counted
        case_of("  abc|abc  |ab|  abc|", "%5s|%-5s|%.2s|%05s|", "abc", "abc", "abc", "abc"),
        case_of("x", "%hc", 'x'), // only a single l makes c and s wide
        case_of("x", "%llc", 'x'), case_of("abc", "%hs", "abc"),
        case_of("\xe9t\xe9", "%s", "\xe9t\xe9"), // 8-bit text is copied as it stands
    });
}

TEST(FormatDirectives, NullStringsPrintWholeOrNotAtAll) {
    const char* none = nullptr;
    const char16_t* no_units = nullptr;
    expect_rows({
        case_of("(null)", "%s", none),
        case_of("", "%.5s", none),
        case_of("(null)", "%.6s", none),
        case_of("    (null)", "%10s", none),
        case_of("(null)   |", "%-9s|", none),
        case_of("(null)", "%ls", no_units),
        case_of("", "%.3ls", no_units),
    });
}

TEST(FormatDirectives, PercentPairsAndUnknownDirectives) {
    // An unknown directive ends the output there; the rest of the format is ignored.
    expect_rows({
        case_of("a%b", "a%%b%-%c", 'x'),
        case_of("a", "a%eb"),
        case_of("a", "a%"),
        case_of("a", "a%lhd", 1),
        case_of("a", "a%5%"),
        case_of("a", "a%nb"),
        case_of("a", "a%Db", 1),
        case_of("100%", "%d%%", 100),
    });
}

TEST(FormatDirectives, Utf16BecomesUtf8) {
    const char16_t mixed[] = {0x41, 0xe9, 0x20ac, 0xd83d, 0xde00, 0x42, 0};
    const char16_t pair[] = {0x41, 0xd83d, 0xde00, 0};
    const char16_t lone_high[] = {0x41, 0xd800, 0x42, 0};
    const char16_t lone_low[] = {0x41, 0xdc00, 0x42, 0};
    const char16_t letters[] = {'a', 'b', 'c', 'd', 0};
    const char16_t high_at_end[] = {0xdbff, 0};
    expect_rows({
        case_of("\x41\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\x42", "%ls", mixed),
        case_of("\x41", "%.4ls", pair), // the pair needs four bytes after the A
        case_of("\x41\xf0\x9f\x98\x80", "%.5ls", pair),
        case_of("\x41", "%.4ls", lone_high), // a high surrogate needs room for four
        case_of("\x41\xef\xbf\xbd\x42", "%.5ls", lone_high),
        case_of("\x41\xef\xbf\xbd", "%.4ls", lone_low), case_of("\xef\xbf\xbd", "%ls", high_at_end),
        case_of("abc", "%.*ls", 3, letters),
        case_of("   abcd|", "%7ls|", letters), // width counts UTF-8 bytes
        case_of("  \xc3\xa9\xe2\x82\xac|", "%7.5ls|", mixed + 1), case_of("\xc3\xa9", "%lc", 0xe9),
        case_of("\xef\xbf\xbd", "%lc", 0xd800), case_of("", "%lc", 0),
        case_of("  \xc3\xa9|\xc3\xa9  |", "%4lc|%-4lc|", 0xe9, 0xe9),
        case_of("\xc3\xa9", "%.0lc", 0x100e9), // precision ignored, low 16 bits taken
    });
}

TEST(FormatDirectives, GetFormatIntReadsDigitsOrAStar) {
    struct {
        const char* text;
        int arg;
        int want;
        ptrdiff_t consumed;
    } const rows[] = {
        {"12x", 0, 12, 2}, {"*x", -7, -7, 1}, {"x", 0, 0, 0},
        {"", 0, 0, 0},     {"007", 0, 7, 3},  {"**", 3, 3, 1},
    };
    for (const auto& r : rows) {
        const char* cursor = r.text;
        const int got = [&](int n, ...) {
            va_list args;
            va_start(args, n);
            const int value = pelko::efi::get_format_int(&cursor, &args);
            va_end(args);
            return value;
        }(1, r.arg);
        EXPECT_EQ(got, r.want) << r.text;
        EXPECT_EQ(cursor - r.text, r.consumed) << r.text;
    }
}

TEST(FormatNames, TheCLibraryKeepsItsOwnFormatter) {
    // One program holds both: the engine prints the prefix for '%#x' of 0, the C library
    // does not. Were the engine's name the C library's, one of them would be lost.
    char ours[8];
    char theirs[8];
    pelko::efi::snprintf(ours, sizeof ours, "%#x", 0);
    std::snprintf(theirs, sizeof theirs, "%#x", 0);
    EXPECT_STREQ(ours, "0x0");
    EXPECT_STREQ(theirs, "0");
}

} // namespace
