// Public interface of the payload decoder: single-call decoding of one .xz stream from
// memory to memory (LZMA2, optionally behind the ARM branch converter; CRC32 or no check).
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum xz_mode {
    XZ_SINGLE = 0, // the whole input and output in one call; the output is the dictionary
};

enum xz_ret {
    XZ_OK = 0,
    XZ_STREAM_END = 1,
    XZ_UNSUPPORTED_CHECK = 2,
    XZ_MEM_ERROR = 3,
    XZ_MEMLIMIT_ERROR = 4,
    XZ_FORMAT_ERROR = 5,
    XZ_OPTIONS_ERROR = 6,
    XZ_DATA_ERROR = 7,
    XZ_BUF_ERROR = 8,
};

struct xz_buf {
    const uint8_t* in;
    size_t in_pos;
    size_t in_size;
    uint8_t* out;
    size_t out_pos;
    size_t out_size;
};

struct xz_dec;

// Fills crc32_table (the reflected CRC-32, polynomial 0xEDB88320), which the decoder reaches
// through the rebase table. Call it before xz_dec_run.
void xz_crc32_init(void);

// Takes the decoder's four blocks (decoder state, ARM filter state, LZMA2 state, the CRC-32's
// word tables; under 33 KiB together) from boot_heap_alloc; nothing is allocated after this.
// Returns NULL for a mode other than XZ_SINGLE, or when a block cannot be had; what was obtained
// before the failing block has then been released. dict_max is not used: the output is the
// dictionary.
struct xz_dec* xz_dec_init(enum xz_mode mode, uint32_t dict_max);

// Decodes the one .xz stream at b->in + b->in_pos into b->out + b->out_pos, in a single call:
// - XZ_STREAM_END: the stream's footer was reached; in_pos stands behind it (nothing after
//   it has been read) and out_pos behind the last byte written.
// - XZ_FORMAT_ERROR: the input does not begin with the .xz magic.
// - XZ_OPTIONS_ERROR: a check other than none or CRC32, or a filter chain other than LZMA2
//   or the ARM branch converter (ID 0x07) followed by LZMA2.
// - XZ_DATA_ERROR: anything damaged, including input that ends before the footer.
// - XZ_BUF_ERROR: the output would pass out_size.
// On any result but XZ_STREAM_END, in_pos and out_pos are left as they were; the output may
// hold what was decoded before the failure. XZ_OK is never returned. Nothing outside
// [in, in + in_size) is read and nothing outside [out, out + out_size) is written. Every call
// decodes a stream afresh.
[[nodiscard]] enum xz_ret xz_dec_run(struct xz_dec* s, struct xz_buf* b);

// Releases the four blocks through boot_heap_release; NULL is allowed.
void xz_dec_end(struct xz_dec* s);

#ifdef __cplusplus
}
#endif
