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

// Fills crc32_table (the reflected CRC-32, polynomial 0xEDB88320).
void xz_crc32_init(void);
// Returns NULL when the allocator cannot serve the decoder's blocks; what was obtained
// before the failing block has then been released.
struct xz_dec* xz_dec_init(enum xz_mode mode, uint32_t dict_max);
enum xz_ret xz_dec_run(struct xz_dec* s, struct xz_buf* b);
void xz_dec_end(struct xz_dec* s);

#ifdef __cplusplus
}
#endif
