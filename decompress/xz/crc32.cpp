#include "crc32.h"

#include "rebase_table.h"
#include "xz/xz.h"

namespace pelko::xz {

const uint32_t* crc32_table_address() {
    return rebase::address_of<uint32_t>(rebase::slot::crc32_table);
}

uint32_t crc32_update(const uint32_t* table, uint32_t crc, const uint8_t* data, size_t size) {
    crc = ~crc;
    // Four bytes a round keep the loop overhead off the table lookups; the bytes are still
    // fed one at a time, so alignment does not matter.
    for (; size >= 4; size -= 4, data += 4) {
        crc = table[(crc ^ data[0]) & 0xff] ^ (crc >> 8);
        crc = table[(crc ^ data[1]) & 0xff] ^ (crc >> 8);
        crc = table[(crc ^ data[2]) & 0xff] ^ (crc >> 8);
        crc = table[(crc ^ data[3]) & 0xff] ^ (crc >> 8);
    }
    for (; size != 0; --size, ++data) {
        crc = table[(crc ^ *data) & 0xff] ^ (crc >> 8);
    }
    return ~crc;
}

} // namespace pelko::xz

extern "C" void xz_crc32_init(void) {
    uint32_t* table = pelko::rebase::address_of<uint32_t>(pelko::rebase::slot::crc32_table);
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t crc = n;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc >> 1) ^ ((crc & 1) ? 0xEDB88320u : 0u);
        }
        table[n] = crc;
    }
}
