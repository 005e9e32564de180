// The primitives against plain reference loops, at every alignment of every pointer and at
// lengths around memcpy's groups of eight, four, two and one.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

// Runs the byte and string routines on small local buffers and compares whole buffers or return
// values with results from plain loops or written by hand. The address check comes first because
// it shows which implementation the other tests exercise. The copy and set tests share one set of
// lengths and the deterministic fill, and they compare bytes outside the written range too. The
// page-based tests need no expected buffer: a stray access faults instead.
extern "C" char __executable_start[];
// These names come from the linker and only their addresses carry meaning, hence the array
// declarations that are never indexed.
extern "C" char etext[];

namespace {

using byte = unsigned char;

constexpr size_t alignments = 8;
// With the largest offset, 7, and the longest length, 100, the last byte touched is index 106,
// inside the 128- and 160-byte buffers. A longer length means checking those sizes again.
constexpr size_t lengths[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  12,
                              15, 16, 17, 23, 24, 31, 32, 33, 64, 100};

// The multiplier is odd, so 256 consecutive indexes give 256 different bytes (11, 48, 85, ...) and
// a byte copied from the wrong index shows.
byte pattern(size_t i) {
    return static_cast<byte>(i * 37 + 11);
}

// Two different seeds make the arrays differ at every index, so a byte that was never copied
// cannot pass for a copied one.
template <size_t N>
void fill(std::array<byte, N>& a, byte seed) {
    for (size_t i = 0; i < N; ++i) {
        a[i] = static_cast<byte>(pattern(i) ^ seed);
    }
}

// Compares integers because ordering pointers to unrelated objects has no specified result in C++.
// The end address is exclusive.
bool in_program_text(const void* f) {
    auto p = reinterpret_cast<uintptr_t>(f);
    return p >= reinterpret_cast<uintptr_t>(__executable_start) &&
           p < reinterpret_cast<uintptr_t>(etext);
}

TEST(Primitives, AreTheProjectsOwnNotTheCLibrarys) {
    // The casts on memchr, strchr and strrchr choose the const overload; C++ headers may declare
    // two, and a bare address would then be ambiguous.
    const void* routines[] = {
        reinterpret_cast<const void*>(&strlen),
        reinterpret_cast<const void*>(&strnlen),
        reinterpret_cast<const void*>(&memset),
        reinterpret_cast<const void*>(&memcpy),
        reinterpret_cast<const void*>(&memmove),
        reinterpret_cast<const void*>(&memcmp),
        reinterpret_cast<const void*>(
            static_cast<const void* (*)(const void*, int, size_t)>(&memchr)),
        reinterpret_cast<const void*>(&strcmp),
        reinterpret_cast<const void*>(static_cast<const char* (*)(const char*, int)>(&strchr)),
        reinterpret_cast<const void*>(static_cast<const char* (*)(const char*, int)>(&strrchr)),
    };
    for (const void* r : routines) {
        EXPECT_TRUE(in_program_text(r)) << r;
    }
}

TEST(Memcpy, MatchesAscendingCopyAtEveryAlignmentAndLength) {
    for (size_t da = 0; da < alignments; ++da) {
        for (size_t sa = 0; sa < alignments; ++sa) {
            for (size_t n : lengths) {
                std::array<byte, 160> src{}, dst{}, want{};
                fill(src, 0x5a);
                fill(dst, 0xc3);
                // Starting from the destination's old contents makes the final comparison cover
                // the bytes before and after the range.
                want = dst;
                for (size_t i = 0; i < n; ++i) {
                    want[da + i] = src[sa + i];
                }
                void* r = memcpy(dst.data() + da, src.data() + sa, n);
                EXPECT_EQ(r, dst.data() + da);
                ASSERT_EQ(dst, want) << "dst+" << da << " src+" << sa << " n=" << n;
            }
        }
    }
}

// memmove hands dst-below-src overlaps to memcpy, so memcpy's strict byte order shows.
TEST(Memcpy, IsStrictlyAscendingOnOverlapWithDestinationBelow) {
    for (size_t n : lengths) {
        std::array<byte, 160> buf{};
        for (size_t i = 0; i < buf.size(); ++i) {
            buf[i] = static_cast<byte>(i);
        }
        // With n=3 the bytes 0,1,2,3 must become 1,2,3,3. A descending copy would spread the 3
        // down and give 3,3,3,3. Standard memcpy leaves overlap undefined, so this holds only for
        // a routine that promises the order.
        memcpy(buf.data(), buf.data() + 1, n);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(buf[i], static_cast<byte>(i + 1)) << "n=" << n << " i=" << i;
        }
    }
}

TEST(Memmove, OverlapsBothWaysAtEveryAlignment) {
    for (ptrdiff_t shift : {-9, -8, -3, -1, 1, 2, 7, 8, 13}) {
        for (size_t base = 0; base < alignments; ++base) {
            for (size_t n : lengths) {
                std::array<byte, 200> buf{};
                fill(buf, 0x11);
                std::array<byte, 200> want = buf;
                // Starting at 20 leaves room for every shift: the lowest destination is 20-9=11,
                // and the highest end is 27+13+100=140 of 200.
                const size_t src = 20 + base;
                const size_t dst = static_cast<size_t>(static_cast<ptrdiff_t>(src) + shift);
                // Going through a separate vector keeps the expected result independent of overlap
                // and copy direction.
                std::vector<byte> tmp(buf.begin() + src, buf.begin() + src + n);
                std::copy(tmp.begin(), tmp.end(), want.begin() + dst);
                void* r = memmove(buf.data() + dst, buf.data() + src, n);
                EXPECT_EQ(r, buf.data() + dst);
                ASSERT_EQ(buf, want) << "shift=" << shift << " base=" << base << " n=" << n;
            }
        }
    }
}

TEST(Memmove, SamePointerWritesNothing) {
    // A read-only page: any store, even of the same byte, would fault.
    const long page = sysconf(_SC_PAGESIZE);
    auto* p =
        static_cast<byte*>(mmap(nullptr, page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(p, MAP_FAILED);
    for (size_t n : {size_t{0}, size_t{1}, size_t{100}, static_cast<size_t>(page)}) {
        EXPECT_EQ(memmove(p, p, n), p);
    }
    munmap(p, page);
}

TEST(Memset, StoresLowByteOverExactRange) {
    for (size_t a = 0; a < alignments; ++a) {
        for (size_t n : lengths) {
            // Values outside a byte check the truncation: 0x1ff and -1 both store 0xff, and 0x180
            // stores 0x80.
            for (int ch : {0, 0x41, 0xff, 0x1ff, -1, 0x180}) {
                std::array<byte, 128> buf{};
                fill(buf, 0x77);
                std::array<byte, 128> want = buf;
                for (size_t i = 0; i < n; ++i) {
                    want[a + i] = static_cast<byte>(ch & 0xff);
                }
                EXPECT_EQ(memset(buf.data() + a, ch, n), buf.data() + a);
                ASSERT_EQ(buf, want) << "a=" << a << " n=" << n << " ch=" << ch;
            }
        }
    }
}

TEST(Memcmp, ReturnsUnsignedByteDifference) {
    struct Case {
        std::vector<byte> a, b;
        size_t n;
        int want;
    };
    // The exact difference is required, not just its sign. Signed bytes would turn 0x80 against
    // 0x7f into -255 instead of 1. A zero byte does not end the comparison, and a length of 0
    // gives 0 even for different bytes.
    const Case cases[] = {
        {{0x80}, {0x7f}, 1, 1},
        {{0x7f}, {0x80}, 1, -1},
        {{0xff}, {0x00}, 1, 255},
        {{0x00}, {0xff}, 1, -255},
        {{1, 2, 3}, {1, 2, 4}, 3, -1},
        {{1, 2, 3}, {1, 2, 4}, 2, 0},
        {{9}, {1}, 0, 0},
        {{'a', 0, 'x'}, {'a', 0, 'y'}, 3, 'x' - 'y'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(memcmp(c.a.data(), c.b.data(), c.n), c.want);
    }
}

TEST(Memcmp, FirstDifferenceAtEveryAlignmentAndPosition) {
    for (size_t aa = 0; aa < alignments; ++aa) {
        for (size_t ba = 0; ba < alignments; ++ba) {
            for (size_t n : {1u, 7u, 8u, 9u, 33u}) {
                for (size_t at = 0; at < n; ++at) {
                    std::array<byte, 64> a{}, b{};
                    fill(a, 0);
                    fill(b, 0);
                    std::memmove(b.data() + ba, a.data() + aa, n);
                    // Adding 3 always changes the byte, even modulo 256. All other bytes in the
                    // range match, so the result can only come from this position.
                    b[ba + at] = static_cast<byte>(a[aa + at] + 3);
                    ASSERT_EQ(memcmp(a.data() + aa, b.data() + ba, n),
                              int(a[aa + at]) - int(b[ba + at]));
                }
            }
        }
    }
}

TEST(Memchr, FindsLowByteOfArgumentOrNothing) {
    // 0x41 appears twice to show that the first match wins, and 0xff sits after the zero to show
    // that a zero does not stop the search.
    const byte s[] = {0x10, 0x41, 0x80, 0x41, 0x00, 0xff};
    EXPECT_EQ(memchr(s, 0x141, sizeof s), s + 1);
    EXPECT_EQ(memchr(s, 0x41, 1), nullptr);
    EXPECT_EQ(memchr(s, 0x80, sizeof s), s + 2);
    EXPECT_EQ(memchr(s, 0, sizeof s), s + 4);
    EXPECT_EQ(memchr(s, -1, sizeof s), s + 5);
    EXPECT_EQ(memchr(s, 0x77, sizeof s), nullptr);
    EXPECT_EQ(memchr(s, 0x10, 0), nullptr);
}

TEST(Strings, LengthCompareAndSearchAtEveryAlignment) {
    const char text[] = "boot\x80image\x7f";
    for (size_t a = 0; a < alignments; ++a) {
        std::array<char, 64> buf{};
        // The nonzero filler leaves the copied terminator as the first zero from s onward, so the
        // length of 11 depends on finding exactly that byte.
        std::memset(buf.data(), 'z', buf.size());
        std::memmove(buf.data() + a, text, sizeof text);
        const char* s = buf.data() + a;
        EXPECT_EQ(strlen(s), sizeof text - 1);
        EXPECT_EQ(strnlen(s, 3), 3u);
        EXPECT_EQ(strnlen(s, 100), sizeof text - 1);
        EXPECT_EQ(strcmp(s, text), 0);
        EXPECT_EQ(strchr(s, 'i'), s + 5);
        EXPECT_EQ(strchr(s, 0x180), s + 4);
        EXPECT_EQ(strrchr(s, 'o'), s + 2);
        EXPECT_EQ(strrchr(s, 0), s + sizeof text - 1);
        EXPECT_EQ(strchr(s, 0), s + sizeof text - 1);
    }
}

TEST(Strcmp, DifferencesOfUnsignedBytes) {
    struct Case {
        const char* a;
        const char* b;
        int want;
    };
    // A shorter string compares its terminator with the other's next byte: "a" against "ab" gives
    // 0-98.
    const Case cases[] = {
        {"a", "ab", -'b'},   {"ab", "a", 'b'},  {"", "", 0},        {"memory", "memory", 0},
        {"\x80", "\x7f", 1}, {"\xff", "", 255}, {"abc", "abd", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(strcmp(c.a, c.b), c.want) << c.a << " vs " << c.b;
    }
}

TEST(Strsearch, NoMatchAndEmptyString) {
    EXPECT_EQ(strrchr("kernel", 'x'), nullptr);
    EXPECT_EQ(strchr("kernel", 'x'), nullptr);
    // A named array gives one address to compare with; two equal literals need not share storage.
    const char empty[] = "";
    EXPECT_EQ(strrchr(empty, 0), empty);
    EXPECT_EQ(strchr(empty, 0), empty);
    EXPECT_EQ(strlen(empty), 0u);
}

// A string that runs up to an inaccessible page: strnlen must stop at its limit without
// touching the byte there, and strnlen(s, 0) reads nothing at all.
class GuardPage : public ::testing::Test {
  protected:
    // The page is filled without a terminator, so a string scan in it stops only at a limit or at
    // a zero the test writes.
    void SetUp() override {
        page_ = sysconf(_SC_PAGESIZE);
        base_ = static_cast<char*>(
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(base_, MAP_FAILED);
        ASSERT_EQ(mprotect(base_ + page_, page_, PROT_NONE), 0);
        std::memset(base_, 'k', page_);
    }
    void TearDown() override { munmap(base_, 2 * page_); }
    // The first inaccessible byte; guard() - n starts a range whose last byte is the last readable
    // one.
    char* guard() const { return base_ + page_; }
    long page_ = 0;
    char* base_ = nullptr;
};

TEST_F(GuardPage, StrnlenNeverReadsTheByteAtItsLimit) {
    for (size_t n : {1u, 2u, 7u, 8u, 9u, 64u}) {
        EXPECT_EQ(strnlen(guard() - n, n), n);
    }
    EXPECT_EQ(strnlen(guard(), 0), 0u);
}

TEST_F(GuardPage, RangeRoutinesStayInsideTheirRange) {
    // At n=0 the pointer is the inaccessible byte itself, so even one access would fault.
    for (size_t n : {0u, 1u, 8u, 15u, 16u}) {
        char* s = guard() - n;
        EXPECT_EQ(memchr(s, 'x', n), nullptr);
        EXPECT_EQ(memcmp(s, s, n), 0);
        memset(s, 'q', n);
        // Puts back the 'k' bytes that memset replaced. Later rounds and the string checks below
        // rely on the page holding only 'k'.
        memcpy(s, base_, n);
        memmove(s, s - 1, n);
        memmove(s - 1, s, n);
    }
    EXPECT_EQ(memcmp(guard(), guard(), 0), 0);
    // Turns the last readable byte into the terminator, so the string routines must stop right
    // before the inaccessible page.
    guard()[-1] = 0;
    EXPECT_EQ(strlen(guard() - 5), 4u);
    EXPECT_EQ(strrchr(guard() - 5, 'k'), guard() - 2);
    EXPECT_EQ(strcmp(guard() - 2, "k"), 0);
}

} // namespace
