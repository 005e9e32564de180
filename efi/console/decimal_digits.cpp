#include "format.h"

#include <stdint.h>

namespace pelko::efi {

// r / 10 as (r * 0xccd) >> 15 is exact for every r below 16389, which covers a group.
void write_4_digits(char* end, unsigned r) {
    for (int i = 1; i <= 3; ++i) {
        const unsigned quotient = (r * 0xccdu) >> 15;
        end[-i] = static_cast<char>('0' + (r - quotient * 10));
        r = quotient;
    }
    end[-4] = static_cast<char>('0' + r);
}

// x / 10000 as the high word of x * 0x346dc5d7, shifted by 11: exact below 1,128,869,999,
// above every group sum the decimal conversion forms.
unsigned write_4_digits_div(char* end, unsigned x) {
    const unsigned quotient = static_cast<unsigned>((static_cast<uint64_t>(x) * 0x346dc5d7u) >> 43);
    write_4_digits(end, x - quotient * 10000);
    return quotient;
}

} // namespace pelko::efi
