// output_string on random byte strings: every input byte must be accounted for by the units
// the console received, no chunk may exceed 127 units, a chunk ends early only at the end of
// the text, and a surrogate pair never straddles two chunks. Whether a sequence counts as
// one character is judged independently by the C library's UTF-8 decoder. Each input sits
// in a heap block of exactly its size, so a read past its NUL is caught by AddressSanitizer.
#include "console_output.h"
#include "firmware_double.h"
#include "random_run.h"
#include "utf8_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cuchar>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using pelko::testing::firmware_double;
using pelko::testing::utf8_of;

// Bytes drawn so that valid, over-long, surrogate, cut and stray sequences all turn up.
class byte_source {
  public:
    explicit byte_source(uint32_t seed) : random_(seed) {}

    std::string text() {
        std::string s;
        const size_t pieces = pick(0, 120);
        for (size_t i = 0; i < pieces; ++i) {
            append_piece(s);
        }
        return s;
    }

  private:
    size_t pick(size_t lo, size_t hi) {
        return std::uniform_int_distribution<size_t>(lo, hi)(random_);
    }
    char byte_in(unsigned lo, unsigned hi) { return static_cast<char>(pick(lo, hi)); }

    void append_piece(std::string& s) {
        switch (pick(0, 7)) {
        case 0: // plain text, sometimes long runs to cross chunk bounds
            s.append(pick(1, 140), byte_in('a', 'z'));
            break;
        case 1:
            s.push_back('\n');
            break;
        case 2: // a well-formed character of any length
            append_utf8(s, static_cast<uint32_t>(pick(0x80, 0x10ffff)));
            break;
        case 3: // a lead byte followed by a random number of continuation bytes
            s.push_back(byte_in(0xc0, 0xff));
            for (size_t n = pick(0, 4); n > 0; --n) {
                s.push_back(byte_in(0x80, 0xbf));
            }
            break;
        case 4: // four-byte characters around the surrogate-pair boundaries
            append_utf8(s, static_cast<uint32_t>(pick(0x10000, 0x10400)));
            break;
        default: // any non-NUL byte
            s.push_back(byte_in(1, 0xff));
            break;
        }
    }

    // Encodes any value below 0x200000 in the form its size calls for, surrogates included,
    // so the converter also meets sequences that decode to forbidden code points.
    static void append_utf8(std::string& s, uint32_t cp) {
        if (cp < 0x800) {
            s.push_back(static_cast<char>(0xc0 | (cp >> 6)));
        } else if (cp < 0x10000) {
            s.push_back(static_cast<char>(0xe0 | (cp >> 12)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        } else {
            s.push_back(static_cast<char>(0xf0 | (cp >> 18)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
            s.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        }
        s.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }

    std::mt19937 random_;
};

// The C library's reading of the bytes at s, limited to what UTF-16 can carry: the code
// point and its length for a valid sequence of two to four bytes, nothing otherwise. The C
// library also takes five- and six-byte forms and values above 0x10ffff, which are no
// characters here.
std::optional<std::pair<uint32_t, size_t>> reference_character(const char* s, size_t left) {
    std::mbstate_t state{};
    char32_t cp = 0;
    const size_t n = std::mbrtoc32(&cp, s, std::min<size_t>(left, 4), &state);
    if (n < 2 || n > 4 || cp > 0x10ffff) {
        return std::nullopt;
    }
    return std::pair<uint32_t, size_t>{cp, n};
}

// Walks input and output together: each unit (or pair) must stand for the next input bytes,
// either as the UTF-8 sequence it was decoded from or as one byte shown as its own value,
// and a line feed must come after its carriage return. Returns the first mismatch.
std::optional<std::string> unaccounted(const std::string& in, const std::u16string& out) {
    size_t i = 0, j = 0;
    while (j < out.size()) {
        if (i >= in.size()) {
            return "output unit " + std::to_string(j) + " has no input left";
        }
        const auto b = static_cast<unsigned char>(in[i]);
        if (b == '\n') {
            if (out.compare(j, 2, u"\r\n") != 0) {
                return "line feed at byte " + std::to_string(i) + " without its carriage return";
            }
            i += 1;
            j += 2;
            continue;
        }
        uint32_t cp = out[j];
        size_t units = 1;
        if (cp >= 0xd800 && cp <= 0xdbff && j + 1 < out.size() && out[j + 1] >= 0xdc00 &&
            out[j + 1] <= 0xdfff) {
            cp = 0x10000 + ((cp - 0xd800) << 10) + (out[j + 1] - 0xdc00);
            units = 2;
        }
        const std::string form = utf8_of(cp);
        const bool decoded = cp >= 0x80 && in.compare(i, form.size(), form) == 0;
        if (!decoded && !(units == 1 && cp == b)) {
            return "unit " + std::to_string(j) + " does not stand for byte " + std::to_string(i);
        }
        const auto reference = reference_character(in.c_str() + i, in.size() - i);
        if (reference.has_value() != decoded ||
            (decoded && (reference->first != cp || reference->second != form.size()))) {
            return "byte " + std::to_string(i) + (decoded ? " decoded" : " not decoded") +
                   " against the C library's reading";
        }
        i += decoded ? form.size() : 1;
        j += units;
    }
    if (i != in.size()) {
        return "input bytes from " + std::to_string(i) + " not shown";
    }
    return std::nullopt;
}

std::optional<std::string> chunk_fault(const std::vector<std::u16string>& chunks) {
    for (size_t k = 0; k < chunks.size(); ++k) {
        const auto& c = chunks[k];
        const std::string at = " in chunk " + std::to_string(k);
        if (c.empty() || c.size() > 127) {
            return std::to_string(c.size()) + " units" + at;
        }
        if (k + 1 < chunks.size() && c.size() < 126) {
            return "early flush of " + std::to_string(c.size()) + " units" + at;
        }
        if (c.back() >= 0xd800 && c.back() <= 0xdbff) {
            return "high surrogate at the end" + at;
        }
        if (c.front() >= 0xdc00 && c.front() <= 0xdfff) {
            return "low surrogate at the start" + at;
        }
    }
    return std::nullopt;
}

TEST(OutputStringRandom, AccountsForEveryByteInBoundedChunks) {
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr)
        << "the reference decoder needs C.UTF-8";
    const auto seed = pelko::testing::run_seed(20261226);
    const auto budget = pelko::testing::run_budget(3);
    byte_source source(seed);
    const auto start = std::chrono::steady_clock::now();
    size_t runs = 0;

    while (std::chrono::steady_clock::now() - start < budget) {
        const std::string text = source.text();
        const auto exact = std::make_unique<char[]>(text.size() + 1);
        std::copy(text.begin(), text.end(), exact.get());
        exact[text.size()] = '\0';

        firmware_double fw;
        output_string(exact.get());
        ++runs;

        const auto& chunks = fw.console().chunks();
        if (auto fault = chunk_fault(chunks)) {
            FAIL() << *fault << " (seed " << seed << ", run " << runs << ")";
        }
        if (auto fault = unaccounted(text, fw.console().text())) {
            FAIL() << *fault << " (seed " << seed << ", run " << runs << ")";
        }
        if (text.empty() != chunks.empty()) {
            FAIL() << "empty text and chunk count disagree (seed " << seed << ")";
        }
    }
    EXPECT_GT(runs, 0u);
    RecordProperty("runs", static_cast<int>(runs));
}

} // namespace
