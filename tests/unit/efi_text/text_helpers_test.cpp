// Whole-item list matching, substring search and bounded comparison.
#include <gtest/gtest.h>

#include "text.h"

namespace {

// An item must equal the word from comma to comma, with no trimming and no case folding. A failed
// item must not end the search: "debugx,debug" matches at its second item. The empty word matches
// the gap in "a,,b", but an empty list has no items, so there it gives 0.
TEST(WordInList, MatchesWholeItemsOnly) {
    struct {
        const char* list;
        const char* word;
        int want;
    } const rows[] = {
        {"debug", "debug", 1},
        {"nochunk,debug", "debug", 1},
        {"debugx,debug", "debug", 1},
        {"debug,nochunk", "debug", 1},
        {"xdebug", "debug", 0},
        {"debugx", "debug", 0},
        {"", "debug", 0},
        {"a,,b", "", 1},
        {"", "", 0},
        {"a,b", "", 0},
        {"Debug", "debug", 0},
        {" debug", "debug", 0},
        {"deb,ug", "debug", 0},
        {"de", "debug", 0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(pelko::efi::word_in_list(r.list, r.word), r.want)
            << "'" << r.word << "' in '" << r.list << "'";
    }
}

// In "aaab" the needle "aab" matches two characters at offset 0 and then fails. The search has to
// resume at offset 1, not after the matched characters, or it would miss the occurrence there.
TEST(Strstr, FindsTheFirstOccurrence) {
    struct {
        const char* haystack;
        const char* needle;
        ptrdiff_t want; // -1: not found
    } const rows[] = {
        {"abc", "", 0},    {"", "", 0},     {"aaab", "aab", 1},
        {"ab", "abc", -1}, {"", "a", -1},   {"xdtb=y", "dtb=", 1},
        {"abab", "ab", 0}, {"abc", "c", 2}, {"abc", "bd", -1},
    };
    for (const auto& r : rows) {
        const char* got = pelko::efi::strstr(r.haystack, r.needle);
        // Null is mapped to -1 first, so no offset is computed from a null pointer.
        EXPECT_EQ(got == nullptr ? -1 : got - r.haystack, r.want)
            << "'" << r.needle << "' in '" << r.haystack << "'";
    }
}

// The result is exactly -1, 0 or 1, not a byte difference. 0xe9 must rank above 'a' (233 against
// 97); as a signed char it would be -23 and the order would flip. In the last row both strings end
// at index 1, so the differing bytes behind the NUL are not compared.
TEST(Strncmp, ComparesUnsignedBytesUpToNOrASharedNul) {
    struct {
        const char* a;
        const char* b;
        size_t n;
        int want;
    } const rows[] = {
        {"a", "b", 0, 0},     {"\xe9", "a", 1, 1},    {"a", "\xe9", 1, -1},
        {"abc", "abd", 2, 0}, {"abc", "abd", 3, -1},  {"abd", "abc", 3, 1},
        {"ab", "ab", 10, 0},  {"ab", "abc", 3, -1},   {"efifb:", "efifb:auto", 6, 0},
        {"", "", 1, 0},       {"a\0x", "a\0y", 3, 0},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(pelko::efi::strncmp(r.a, r.b, r.n), r.want) << r.a << " / " << r.b << " " << r.n;
    }
}

} // namespace
