// What the engine stores when the buffer is too small: a prefix, a NUL inside the buffer,
// never a byte at or beyond buf + size, and the full length as the result.
#include <gtest/gtest.h>

#include "format.h"

#include <cstring>
#include <string>

namespace {

constexpr char poison = 0x5a;
constexpr size_t buffer_bytes = 32;

struct bounded {
    int result;
    std::string bytes; // the whole buffer, poison included
};

template <class... Args>
bounded render_into(size_t size, const char* fmt, Args... args) {
    char buf[buffer_bytes];
    std::memset(buf, poison, sizeof buf);
    const int result = pelko::efi::snprintf(buf, size, fmt, args...);
    return {result, std::string(buf, sizeof buf)};
}

// The expected buffer: the given head, then poison up to the end.
std::string buffer_of(const std::string& head) {
    return head + std::string(buffer_bytes - head.size(), poison);
}

TEST(FormatBounds, StoresAPrefixAndTheNulWithinSize) {
    const char16_t euro[] = {'a', 'b', 0x20ac, 0};
    const char16_t pair[] = {'a', 0xd83d, 0xde00, 0};
    const std::string nul(1, '\0');
    const std::string x(1, poison);
    struct {
        const char* what;
        bounded got;
        int want_result;
        std::string want_buffer;
    } const rows[] = {
        {"size 0", render_into(0, "abcdef"), 6, buffer_of("")},
        {"size 1", render_into(1, "abcdef"), 6, buffer_of(nul)},
        {"size 4", render_into(4, "abcdef"), 6, buffer_of("abc" + nul)},
        {"exact fit", render_into(7, "abcdef"), 6, buffer_of("abcdef" + nul)},
        {"one short", render_into(6, "abcdef"), 6, buffer_of("abcde" + nul)},
        {"padding cut", render_into(3, "%5d", 42), 5, buffer_of("  " + nul)},
        {"digits cut", render_into(4, "%llu", 18446744073709551615ull), 20, buffer_of("184" + nul)},
        {"stop keeps the size rule", render_into(3, "abcd%e"), 4, buffer_of("ab" + nul)},
        // A UTF-8 character that cannot fit with the NUL leaves a 0 at its first position
        // and nothing of it after that.
        {"euro does not fit", render_into(5, "%ls", euro), 5, buffer_of("ab" + nul + x + nul)},
        {"euro fits", render_into(6, "%ls", euro), 5, buffer_of("ab\xe2\x82\xac" + nul)},
        {"pair does not fit", render_into(5, "%ls", pair), 5, buffer_of("a" + nul + x + x + nul)},
        {"pair then text", render_into(4, "%lsz", pair), 6, buffer_of("a" + nul + x + nul)},
        {"two-byte at the end", render_into(3, "a%lc", 0xe9), 3, buffer_of("a" + nul + nul)},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(r.got.result, r.want_result) << r.what;
        EXPECT_EQ(r.got.bytes, r.want_buffer) << r.what;
    }
}

TEST(FormatBounds, NullBufferWithSizeZeroOnlyCounts) {
    EXPECT_EQ(pelko::efi::snprintf(nullptr, 0, "%s=%d", "key", 1234), 8);
}

TEST(FormatBounds, VsnprintfLeavesTheCallersListUsable) {
    // The engine works on a copy of the list, so a caller can format the same arguments
    // twice: first to measure, then to store.
    auto twice = [](char* out, size_t size, const char* fmt, ...) {
        va_list args;
        va_start(args, fmt);
        va_list again;
        va_copy(again, args);
        const int measured = pelko::efi::vsnprintf(nullptr, 0, fmt, args);
        const int stored = pelko::efi::vsnprintf(out, size, fmt, again);
        va_end(again);
        va_end(args);
        return measured == stored ? stored : -1;
    };
    char buf[16];
    EXPECT_EQ(twice(buf, sizeof buf, "%s-%u", "id", 7u), 4);
    EXPECT_STREQ(buf, "id-7");
}

} // namespace
