#include "char_class.h"

namespace pelko::efi {

namespace {
using namespace char_class;
// Short names for the entries, so the table reads as sixteen rows of sixteen byte values.
constexpr uint8_t N = 0;
constexpr uint8_t C = control;
constexpr uint8_t CS = control | white_space;
constexpr uint8_t SH = white_space | hard_space;
constexpr uint8_t P = punctuation;
constexpr uint8_t D = digit;
constexpr uint8_t U = upper;
constexpr uint8_t UX = upper | hex_letter;
constexpr uint8_t L = lower;
constexpr uint8_t LX = lower | hex_letter;
} // namespace

// ISO 8859-1: 0x80-0x9f are the C1 controls, which the command line treats as no class at
// all; 0xa0 is the no-break space; 0xd7 and 0xf7 are the multiplication and division signs.
// clang-format off
extern const uint8_t char_class_table[256] = {
    C, C, C, C, C, C, C, C, C, CS, CS, CS, CS, CS, C, C, // 0x00
    C, C, C, C, C, C, C, C, C, C, C, C, C, C, C, C, // 0x10
    SH, P, P, P, P, P, P, P, P, P, P, P, P, P, P, P, // 0x20
    D, D, D, D, D, D, D, D, D, D, P, P, P, P, P, P, // 0x30
    P, UX, UX, UX, UX, UX, UX, U, U, U, U, U, U, U, U, U, // 0x40
    U, U, U, U, U, U, U, U, U, U, U, P, P, P, P, P, // 0x50
    P, LX, LX, LX, LX, LX, LX, L, L, L, L, L, L, L, L, L, // 0x60
    L, L, L, L, L, L, L, L, L, L, L, P, P, P, P, C, // 0x70
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, // 0x80
    N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, // 0x90
    SH, P, P, P, P, P, P, P, P, P, P, P, P, P, P, P, // 0xa0
    P, P, P, P, P, P, P, P, P, P, P, P, P, P, P, P, // 0xb0
    U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, U, // 0xc0
    U, U, U, U, U, U, U, P, U, U, U, U, U, U, U, L, // 0xd0
    L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, L, // 0xe0
    L, L, L, L, L, L, L, P, L, L, L, L, L, L, L, L, // 0xf0
};
// clang-format on

} // namespace pelko::efi
