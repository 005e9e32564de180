// What the command line made from given load options must be, worked out by a route of its
// own: the units are first decoded into whole characters, then the text is cut where the
// last white space outside double quotes stands within the limit.
#pragma once

#include "utf8_form.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::testing {

struct expected_command_line {
    std::string text;
    uint32_t size; // the buffer size the conversion reports: counted bytes + 1
    bool cut;      // and then the message "... truncated to <size - 1> bytes"
};

inline expected_command_line model_command_line(std::u16string_view units) {
    constexpr size_t limit = 1023;
    struct character {
        std::string utf8;
        bool breaks; // white space outside double quotes: the text may be cut before it
        bool lone_high;
    };
    std::vector<character> text;
    bool quoted = false;
    for (size_t i = 0; i < units.size(); ++i) {
        const uint32_t u = units[i];
        if (u == 0 || u == '\n') {
            break;
        }
        uint32_t cp = u;
        bool lone_high = false;
        if (u >= 0xd800 && u <= 0xdbff) {
            if (i + 1 == units.size()) {
                break;
            }
            const uint32_t next = units[i + 1];
            if (next >= 0xdc00 && next <= 0xdfff) {
                cp = 0x10000 + ((u - 0xd800) << 10) + (next - 0xdc00);
                ++i;
            } else {
                cp = 0xfffd;
                lone_high = true;
            }
        } else if (u >= 0xdc00 && u <= 0xdfff) {
            cp = 0xfffd;
        }
        const bool white = u == '\t' || u == '\v' || u == '\f' || u == '\r' || u == ' ';
        text.push_back({utf8_of(cp), white && !quoted, lone_high});
        if (u == '"') {
            quoted = !quoted;
        }
    }

    size_t total = 0;
    size_t cut_at = 0;
    for (const character& c : text) {
        if (c.breaks && total <= limit) {
            cut_at = total;
        }
        total += c.utf8.size();
    }
    const bool cut = total > limit;
    const size_t counted = cut ? cut_at : total;

    // The formatter takes a lone high surrogate only with room for four bytes behind what
    // it wrote, so one that ends the counted text is left out of it (the size still
    // counts its three bytes).
    std::string out;
    size_t bytes = 0;
    for (const character& c : text) {
        if (bytes + c.utf8.size() > counted) {
            break;
        }
        if (c.lone_high && bytes + 4 > counted) {
            break;
        }
        out += c.utf8;
        bytes += c.utf8.size();
    }
    return {out, static_cast<uint32_t>(counted + 1), cut};
}

// Empty when text is well-formed UTF-8 (shortest forms, no surrogates, nothing above
// U+10FFFF), else what is wrong and where.
inline std::string utf8_fault(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto b = static_cast<uint8_t>(text[i]);
        size_t n = b < 0x80                ? 1
                   : b >= 0xc2 && b < 0xe0 ? 2
                   : b >= 0xe0 && b < 0xf0 ? 3
                   : b >= 0xf0 && b < 0xf5 ? 4
                                           : 0;
        if (n == 0 || i + n > text.size()) {
            return "bad or cut lead byte at " + std::to_string(i);
        }
        uint32_t cp = n == 1 ? b : b & (0x7f >> n);
        for (size_t k = 1; k < n; ++k) {
            const auto c = static_cast<uint8_t>(text[i + k]);
            if ((c & 0xc0) != 0x80) {
                return "missing continuation byte at " + std::to_string(i + k);
            }
            cp = cp << 6 | (c & 0x3f);
        }
        const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < least[n] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
            return "over-long form, surrogate or out of range at " + std::to_string(i);
        }
        i += n;
    }
    return {};
}

} // namespace pelko::testing
