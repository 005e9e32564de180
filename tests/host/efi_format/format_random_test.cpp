// Random formats over the whole directive grammar. Every format is rendered into buffers of
// many sizes, each a heap block of exactly that size so AddressSanitizer sees any store at
// or past its end, and each rendered twice over different poison bytes to tell stored bytes
// from untouched ones. A second driver keeps to the directives the engine shares with the
// C library and compares the two.
#include <gtest/gtest.h>

#include "format.h"
#include "random_run.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using pelko::testing::printable;

// The argument list of every call is one fixed sequence of typed slots; a generated format
// consumes a prefix of it, directive by directive, so each directive reads the type it was
// given. Unused trailing arguments are harmless.
enum class kind : uint8_t { i, l, ll, s, w };

// Bytes the whole-grammar formats copy as they are (literal text, c and s) stay below the
// UTF-8 lead bytes, so every lead byte of an output comes from a UTF-16 conversion and the
// check can tell where a character must not be cut.
constexpr unsigned raw_byte_limit = 0xbf;

struct slots {
    static constexpr size_t capacity = 21;
    int64_t number[capacity] = {};
    const void* pointer[capacity] = {};
};

template <kind K>
auto argument(const slots& s, size_t i) {
    if constexpr (K == kind::i) {
        return static_cast<int>(s.number[i]);
    } else if constexpr (K == kind::l) {
        return static_cast<long>(s.number[i]);
    } else if constexpr (K == kind::ll) {
        return static_cast<long long>(s.number[i]);
    } else if constexpr (K == kind::s) {
        return static_cast<const char*>(s.pointer[i]);
    } else {
        return static_cast<const char16_t*>(s.pointer[i]);
    }
}

template <kind... Ks>
struct pattern {
    static constexpr kind kinds[] = {Ks...};
    static constexpr size_t size = sizeof...(Ks);
    static_assert(size <= slots::capacity);

    template <class F>
    static int call(F f, const slots& s) {
        return call_indexed(f, s, std::make_index_sequence<size>{});
    }
    template <class F, size_t... Is>
    static int call_indexed(F f, const slots& s, std::index_sequence<Is...>) {
        return f(argument<kinds[Is]>(s, Is)...);
    }
};

constexpr kind I = kind::i, L = kind::l, LL = kind::ll, S = kind::s, W = kind::w;
using whole_grammar = pattern<I, I, I, L, LL, S, W, I, I, I, L, LL, S, W, I, I, I, L, LL, S, W>;
// The C library's wide forms differ, so the shared subset has no UTF-16 slots.
using shared_subset = pattern<I, I, I, L, LL, S, I, I, I, L, LL, S, I, I, I, L, LL, S>;

struct generated {
    std::string format;
    slots args;
    std::deque<std::unique_ptr<char[]>> texts;
    std::deque<std::unique_ptr<char16_t[]>> unit_texts;
};

class format_source {
  public:
    explicit format_source(uint32_t seed) : random_(seed) {}

    // shared: only what the C library formats the same way.
    template <class Pattern>
    generated make(bool shared) {
        generated g;
        size_t k = 0;
        const size_t directives = pick(0, 6);
        literal(g.format, shared);
        for (size_t d = 0; d < directives && k < Pattern::size; ++d) {
            k = directive(g, Pattern::kinds, Pattern::size, k, shared);
            literal(g.format, shared);
        }
        if (!shared && pick(0, 5) == 0) {
            unknown_directive(g.format);
        }
        return g;
    }

  private:
    size_t pick(size_t lo, size_t hi) {
        return std::uniform_int_distribution<size_t>(lo, hi)(random_);
    }
    int64_t pick_signed(int64_t lo, int64_t hi) {
        return std::uniform_int_distribution<int64_t>(lo, hi)(random_);
    }
    bool chance(size_t one_in) { return pick(1, one_in) == 1; }

    void literal(std::string& f, bool shared) {
        const size_t n = pick(0, 4);
        for (size_t i = 0; i < n; ++i) {
            switch (pick(0, 5)) {
            case 0:
                f += "%%";
                break;
            case 1:
                if (!shared) {
                    f.push_back(static_cast<char>(pick(0x80, raw_byte_limit)));
                    break;
                }
                [[fallthrough]];
            default:
                f.push_back(static_cast<char>(pick(0x20, 0x7e)));
                if (f.back() == '%') {
                    f.back() = '.';
                }
            }
        }
    }

    void unknown_directive(std::string& f) {
        static const char stoppers[] = "neEfgDqzAL%";
        f.push_back('%');
        if (chance(2)) {
            f += "-5";
        }
        if (chance(2)) {
            f.push_back(stoppers[pick(0, sizeof stoppers - 2)]);
            f += "tail %d";
        }
    }

    int64_t integer() {
        static const int64_t edges[] = {0,         1,         -1,        0x7f,           0x80,
                                        0xff,      0x7fff,    0x8000,    0xffff,         0x10000,
                                        -128,      INT32_MAX, INT32_MIN, 0xffffffff,     INT64_MIN,
                                        INT64_MAX, 10000,     99999999,  1000000000000ll};
        if (chance(3)) {
            return edges[pick(0, std::size(edges) - 1)];
        }
        const uint64_t bits = random_() | (uint64_t{random_()} << 32);
        return static_cast<int64_t>(bits >> pick(0, 63));
    }

    // In the whole grammar a text may be NULL, or without a NUL when a precision bounds it.
    const char* text(generated& g, int precision, bool whole) {
        if (whole && chance(8)) {
            return nullptr;
        }
        const size_t length = pick(0, 40);
        // With a precision below its length the text need not end in a NUL inside the
        // block: reading a byte at or past the precision is then an overflow.
        const bool open =
            whole && precision >= 0 && static_cast<size_t>(precision) <= length && chance(2);
        const size_t bytes = open ? static_cast<size_t>(precision) : length + 1;
        auto block = std::make_unique<char[]>(bytes);
        for (size_t i = 0; i < bytes; ++i) {
            block[i] = static_cast<char>(pick(1, whole ? raw_byte_limit : 0xff));
        }
        if (!open) {
            block[length] = 0;
        }
        g.texts.push_back(std::move(block));
        return g.texts.back().get();
    }

    const char16_t* unit_text(generated& g) {
        if (chance(8)) {
            return nullptr;
        }
        const size_t length = pick(0, 30);
        auto block = std::make_unique<char16_t[]>(length + 1);
        for (size_t i = 0; i < length; ++i) {
            switch (pick(0, 5)) {
            case 0:
                block[i] = static_cast<char16_t>(pick(1, 0x7f));
                break;
            case 1:
                block[i] = static_cast<char16_t>(pick(0x80, 0x7ff));
                break;
            case 2:
                block[i] = static_cast<char16_t>(pick(0xd800, 0xdbff));
                break;
            case 3:
                block[i] = static_cast<char16_t>(pick(0xdc00, 0xdfff));
                break;
            default:
                block[i] = static_cast<char16_t>(pick(1, 0xffff));
            }
        }
        block[length] = 0;
        g.unit_texts.push_back(std::move(block));
        return g.unit_texts.back().get();
    }

    // Appends one directive that reads the slots from k on; returns the next free slot.
    size_t directive(generated& g, const kind* kinds, size_t n, size_t k, bool shared) {
        size_t run = 0;
        while (k + run < n && kinds[k + run] == kind::i) {
            ++run;
        }
        size_t stars = pick(0, std::min<size_t>({2, run, n - 1 - k}));
        const kind value_kind = kinds[k + stars];

        // The conversion, by the slot type its value takes.
        std::string length;
        char conversion;
        static const char integers[] = "diouxX";
        switch (value_kind) {
        case kind::i: {
            const size_t choice = pick(0, shared ? 6 : 8);
            if (choice < 6) {
                conversion = integers[choice];
                static const char* const lengths[] = {"", "h", "hh"};
                length = lengths[pick(0, 2)];
            } else if (choice == 8) {
                conversion = 'c';
                length = "l";
            } else {
                conversion = 'c';
                static const char* const lengths[] = {"", "h", "hh", "ll"};
                length = shared ? "" : lengths[pick(0, 3)];
            }
            break;
        }
        case kind::l:
            conversion = integers[pick(0, 5)];
            length = "l";
            break;
        case kind::ll:
            conversion = integers[pick(0, 5)];
            length = "ll";
            break;
        case kind::s:
            if (!shared && chance(3)) {
                conversion = 'p';
                static const char* const lengths[] = {"", "h", "l", "ll"};
                length = lengths[pick(0, 3)];
            } else {
                conversion = 's';
                static const char* const lengths[] = {"", "h", "hh", "ll"};
                length = shared ? "" : lengths[pick(0, 3)];
            }
            break;
        default:
            conversion = 's';
            length = "l";
            break;
        }
        const bool textual = conversion == 'c' || conversion == 's';
        const bool hexadecimal = conversion == 'x' || conversion == 'X';

        std::string flags;
        static const char all_flags[] = "-+ #0";
        for (size_t f = pick(0, 3); f > 0; --f) {
            const char c = all_flags[pick(0, 4)];
            // The C library leaves "#" undefined for d, i, u, c and s, and "0" for c and s.
            if (shared && c == '#' &&
                (textual || conversion == 'd' || conversion == 'i' || conversion == 'u')) {
                continue;
            }
            if (shared && c == '0' && textual) {
                continue;
            }
            flags.push_back(c);
        }

        std::string width;
        std::string precision_text;
        int precision = -1;
        bool width_star = false;
        bool precision_star = false;
        if (stars == 2) {
            width_star = precision_star = true;
        } else if (stars == 1) {
            (chance(2) ? width_star : precision_star) = true;
        }
        size_t slot = k;
        if (width_star) {
            width = "*";
            g.args.number[slot++] = pick_signed(-30, 30);
        } else if (chance(2)) {
            width = std::to_string(pick(1, 30));
        }
        if (precision_star) {
            precision_text = ".*";
            precision = static_cast<int>(pick_signed(-3, 25));
            g.args.number[slot++] = precision;
        } else if (chance(2)) {
            if (chance(5)) {
                precision_text = ".";
                precision = 0;
            } else {
                precision = static_cast<int>(pick(0, 25));
                precision_text = "." + std::to_string(precision);
            }
        }

        switch (value_kind) {
        case kind::s:
            if (conversion == 'p') {
                g.args.pointer[slot] =
                    reinterpret_cast<const void*>(static_cast<uintptr_t>(integer()));
            } else {
                g.args.pointer[slot] = text(g, precision, !shared);
            }
            break;
        case kind::w:
            g.args.pointer[slot] = unit_text(g);
            break;
        default: {
            int64_t v = integer();
            if (value_kind == kind::l && shared) {
                // long is wider than the engine's 32 bits here: keep to values both read alike.
                v = (conversion == 'd' || conversion == 'i')
                        ? static_cast<int64_t>(static_cast<int32_t>(v))
                        : static_cast<int64_t>(static_cast<uint32_t>(v));
            }
            if (!shared && conversion == 'c' && length != "l" && (v & 0xff) > raw_byte_limit) {
                v ^= 0x40;
            }
            // The C library drops the prefix of a zero value under "#"; the engine keeps it.
            if (shared && hexadecimal && flags.find('#') != std::string::npos) {
                v |= 1;
            }
            g.args.number[slot] = v;
        }
        }
        g.format += "%" + flags + width + precision_text + length + conversion;
        return slot + 1;
    }

    std::mt19937 random_;
};

template <class Pattern>
int render(const generated& g, char* buf, size_t size) {
    return Pattern::call(
        [&](auto... a) { return pelko::efi::snprintf(buf, size, g.format.c_str(), a...); }, g.args);
}

template <class Pattern>
int render_with_c_library(const generated& g, char* buf, size_t size) {
    return Pattern::call(
        [&](auto... a) { return std::snprintf(buf, size, g.format.c_str(), a...); }, g.args);
}

size_t utf8_length(unsigned char lead) {
    return lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
}

// Renders into an exactly sized block filled with poison; returns the block's bytes.
std::vector<unsigned char> render_sized(const generated& g, size_t size, unsigned char poison,
                                        int& result) {
    std::unique_ptr<char[]> block(new char[size]);
    std::memset(block.get(), poison, size);
    result = render<whole_grammar>(g, block.get(), size);
    return std::vector<unsigned char>(block.get(), block.get() + size);
}

// Empty when the buffer of this size holds what the contract allows, else what is wrong.
std::string check_size(const generated& g, const std::string& full, size_t size) {
    int first_result = 0;
    int second_result = 0;
    const auto a = render_sized(g, size, 0x5a, first_result);
    const auto b = render_sized(g, size, 0xa5, second_result);
    const size_t total = full.size();
    if (first_result != static_cast<int>(total) || second_result != static_cast<int>(total)) {
        return "result " + std::to_string(first_result) + " instead of " + std::to_string(total);
    }
    if (size == 0) {
        return "";
    }
    const size_t nul = std::min(total, size - 1);
    auto stored = [&](size_t i) { return a[i] == b[i]; };
    size_t i = 0;
    for (; i < nul; ++i) {
        if (!stored(i) || a[i] != static_cast<unsigned char>(full[i])) {
            break;
        }
    }
    // No character converted from UTF-16 may end in the stored text cut short.
    for (size_t j = 0; j < i; ++j) {
        const unsigned char lead = static_cast<unsigned char>(full[j]);
        if (lead > raw_byte_limit && j + utf8_length(lead) > i) {
            return "character at " + std::to_string(j) + " cut in half";
        }
    }
    if (i < nul) {
        // Only a multi-byte character that would leave no room for the NUL may differ: a
        // 0 at its first position, nothing after it.
        const unsigned char lead = static_cast<unsigned char>(full[i]);
        if (!stored(i) || a[i] != 0 || lead < 0xc0 || i + utf8_length(lead) < size) {
            return "byte " + std::to_string(i) + " differs";
        }
        for (size_t j = i + 1; j < nul; ++j) {
            if (stored(j)) {
                return "byte " + std::to_string(j) + " stored after a cut character";
            }
        }
    }
    if (!stored(nul) || a[nul] != 0) {
        return "no NUL at " + std::to_string(nul);
    }
    for (size_t j = nul + 1; j < size; ++j) {
        if (stored(j)) {
            return "byte " + std::to_string(j) + " stored behind the NUL";
        }
    }
    return "";
}

TEST(FormatRandom, ShortBuffersHoldAPrefixAndTheFullLengthIsReturned) {
    pelko::testing::run_for_a_while<format_source>([](format_source& source, unsigned long) {
        const generated g = source.make<whole_grammar>(false);
        std::unique_ptr<char[]> nothing(new char[0]);
        const int total = render<whole_grammar>(g, nothing.get(), 0);
        std::unique_ptr<char[]> exact(new char[total + 1]);
        EXPECT_EQ(render<whole_grammar>(g, exact.get(), total + 1), total);
        const std::string full(exact.get(), static_cast<size_t>(total));
        if (exact[total] != 0) {
            ADD_FAILURE() << "format '" << printable(g.format) << "': no NUL";
            return false;
        }
        std::vector<size_t> sizes = {1, 2, 3, 4, 5};
        for (int back = -4; back <= 2; ++back) {
            if (total + back > 0) {
                sizes.push_back(static_cast<size_t>(total + back));
            }
        }
        for (size_t s = 6; s + 4 < static_cast<size_t>(total); s += 1 + s / 3) {
            sizes.push_back(s);
        }
        for (size_t size : sizes) {
            const std::string fault = check_size(g, full, size);
            if (!fault.empty()) {
                ADD_FAILURE() << "format '" << printable(g.format) << "', size " << size << ": "
                              << fault << "; full text '" << printable(full) << "'";
                return false;
            }
        }
        return true;
    });
}

TEST(FormatRandom, AgreesWithTheCLibraryOnTheSharedDirectives) {
    pelko::testing::run_for_a_while<format_source>([](format_source& source, unsigned long) {
        const generated g = source.make<shared_subset>(true);
        char ours[1024];
        char theirs[1024];
        const int ours_result = render<shared_subset>(g, ours, sizeof ours);
        const int theirs_result = render_with_c_library<shared_subset>(g, theirs, sizeof theirs);
        const std::string a(ours, static_cast<size_t>(std::max(ours_result, 0)));
        const std::string b(theirs, static_cast<size_t>(std::max(theirs_result, 0)));
        if (ours_result != theirs_result || a != b) {
            ADD_FAILURE() << "format '" << printable(g.format) << "': '" << printable(a) << "' ("
                          << ours_result << ") against the C library's '" << printable(b) << "' ("
                          << theirs_result << ")";
            return false;
        }
        return true;
    });
}

} // namespace
