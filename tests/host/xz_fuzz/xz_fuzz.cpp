// libFuzzer target: arbitrary streams under arbitrary output bounds. The first three bytes of
// an input give the output size (below 1 MiB), the rest is the stream. Both buffers are
// exactly as large as they claim, so AddressSanitizer stops any access outside them; the
// decoder must return one of its results and give back its blocks every time.
#include "arena_boot_heap.h"
#include "xz/xz.h"

#include <stdlib.h>

namespace {

constexpr size_t output_size_mask = (1u << 20) - 1;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) {
        return 0;
    }
    const size_t out_size =
        (data[0] | size_t{data[1]} << 8 | size_t{data[2]} << 16) & output_size_mask;
    auto* out = static_cast<uint8_t*>(malloc(out_size == 0 ? 1 : out_size));
    pelko::testing::use_own_crc32_table();
    xz_crc32_init();
    xz_dec* dec = xz_dec_init(XZ_SINGLE, 0);
    if (dec == nullptr) {
        abort();
    }
    xz_buf b{data + 3, 0, size - 3, out, 0, out_size};
    const xz_ret r = xz_dec_run(dec, &b);
    xz_dec_end(dec);
    free(out);

    const bool known = r == XZ_STREAM_END || r == XZ_FORMAT_ERROR || r == XZ_OPTIONS_ERROR ||
                       r == XZ_DATA_ERROR || r == XZ_BUF_ERROR;
    if (!known || pelko::testing::arena_live_blocks() != 0 || b.in_pos > size - 3 ||
        b.out_pos > out_size) {
        abort();
    }
    return 0;
}
