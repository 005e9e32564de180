// The byte classes of the command-line text: ISO 8859-1, one entry of class bits per byte
// value. The tokenising helpers, the number parser and the load-options conversion consult
// it, so all of them agree on what is white space and what is a digit.
#pragma once

#include <stdint.h>

namespace pelko::efi {

namespace char_class {
inline constexpr uint8_t upper = 0x01;
inline constexpr uint8_t lower = 0x02;
inline constexpr uint8_t digit = 0x04;
inline constexpr uint8_t control = 0x08;
inline constexpr uint8_t punctuation = 0x10;
inline constexpr uint8_t white_space = 0x20;
inline constexpr uint8_t hex_letter = 0x40;
inline constexpr uint8_t hard_space = 0x80;
// What string_to_u64 accepts as a candidate digit before checking it against the base.
inline constexpr uint8_t digit_or_hex_letter = digit | hex_letter;
} // namespace char_class

extern const uint8_t char_class_table[256];

inline bool has_class(char c, uint8_t classes) {
    return (char_class_table[static_cast<uint8_t>(c)] & classes) != 0;
}

} // namespace pelko::efi
