// Random command lines and digit strings. Each input sits in a heap block of exactly its
// size, so AddressSanitizer sees any access past its NUL.
#include <gtest/gtest.h>

#include "random_run.h"
#include "text.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using pelko::testing::pick;
using pelko::testing::printable;

// Command lines rich in what the splitter reacts to: quotes, "=", every kind of white space
// and UTF-8 characters whose second byte is 0xa0.
std::string command_line(std::mt19937& random) {
    static const char* const pieces[] = {"a",    "bc",       "=",   "\"",  " ",  "\t", "\n",
                                         "\xa0", "\xc3\xa0", "efi", "x=y", "  ", ",",  "\"\""};
    std::string s;
    for (size_t n = pick(random, 0, 24); n > 0; --n) {
        s += pieces[pick(random, 0, std::size(pieces) - 1)];
    }
    return s;
}

TEST(TextRandom, SplitNextArgumentWritesOnlyInsideItsArgumentAndReachesTheNul) {
    pelko::testing::run_for_a_while<std::mt19937>([](std::mt19937& random, unsigned long) {
        const std::string text = command_line(random);
        const size_t size = text.size() + 1;
        std::unique_ptr<char[]> line(new char[size]);
        std::memcpy(line.get(), text.c_str(), size);
        std::vector<char> before(line.get(), line.get() + size);
        char* const end = line.get() + text.size();

        char* p = pelko::efi::skip_white_space(line.get());
        size_t steps = 0;
        while (*p != 0) {
            char* param = nullptr;
            char* value = nullptr;
            char* next = pelko::efi::split_next_argument(p, &param, &value);
            const auto fail = [&](const char* what) {
                ADD_FAILURE() << what << " in '" << printable(text) << "' at offset "
                              << (p - line.get());
                return false;
            };
            if (next <= p || next > end) {
                return fail("no progress or past the end");
            }
            if (param < p || param > next ||
                (value != nullptr && (value <= param || value > next))) {
                return fail("param or value outside the argument");
            }
            for (size_t i = 0; i < size; ++i) {
                char* at = line.get() + i;
                const bool inside = at >= p && at < next;
                if (line[i] != before[i] && (!inside || line[i] != 0)) {
                    return fail("a byte other than a NUL, or outside the argument, changed");
                }
            }
            before.assign(line.get(), line.get() + size);
            p = next;
            if (++steps > size) {
                return fail("more arguments than bytes");
            }
        }
        if (p != end) {
            ADD_FAILURE() << "stopped before the end of '" << printable(text) << "'";
            return false;
        }
        return true;
    });
}

// Digit strings of one base, sometimes with the prefix, followed by a byte that may or may
// not be a digit. Left out are the inputs where strtoull is specified differently: leading
// white space and signs, "0x" with no digit after it in base 16, and overflow, which strtoull
// clamps and string_to_u64 wraps (there only the end position is compared).
TEST(TextRandom, StringToU64AgreesWithStrtoull) {
    pelko::testing::run_for_a_while<std::mt19937>([](std::mt19937& random, unsigned long) {
        static const unsigned bases[] = {0, 8, 10, 16};
        static const char digits[] = "0123456789abcdefABCDEF";
        const unsigned base = bases[pick(random, 0, 3)];
        const unsigned digit_base =
            base == 0 ? std::array<unsigned, 3>{8, 10, 16}[pick(random, 0, 2)] : base;
        std::string s;
        if (digit_base == 16 && (base == 0 || pick(random, 0, 1) == 0)) {
            s = pick(random, 0, 1) ? "0x" : "0X";
        } else if (base == 0 && digit_base == 8) {
            s = "0";
        }
        const size_t count = pick(random, s.size() >= 2 ? 1 : 0, 24);
        for (size_t i = 0; i < count; ++i) {
            const size_t limit = digit_base == 16 ? sizeof digits - 2 : digit_base - 1;
            char c = digits[pick(random, 0, limit)];
            if (base == 0 && digit_base == 10 && i == 0 && c == '0') {
                c = '7'; // a leading 0 would pick base 8
            }
            s.push_back(c);
        }
        static const char followers[] = "\0 x9gz8:G";
        const char follower = followers[pick(random, 0, sizeof followers - 2)];
        if (follower != 0 && !(base == 16 && s == "0" && follower == 'x')) {
            s.push_back(follower);
        }

        std::unique_ptr<char[]> text(new char[s.size() + 1]);
        std::memcpy(text.get(), s.c_str(), s.size() + 1);
        char* ours_end = nullptr;
        char* theirs_end = nullptr;
        const uint64_t ours = pelko::efi::string_to_u64(text.get(), &ours_end, base);
        errno = 0;
        const unsigned long long theirs =
            std::strtoull(text.get(), &theirs_end, static_cast<int>(base));
        const bool clamped = errno == ERANGE;
        if (ours_end != theirs_end || (!clamped && ours != theirs)) {
            ADD_FAILURE() << "'" << printable(s) << "' in base " << base << ": " << ours
                          << " ending at " << (ours_end - text.get()) << ", strtoull " << theirs
                          << " ending at " << (theirs_end - text.get());
            return false;
        }
        return true;
    });
}

} // namespace
