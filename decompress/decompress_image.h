// Turning the payload into the kernel image: the driver the boot head calls once, and the
// single-call decoding wrapper around the payload decoder.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*decode_error_routine)(const char* message);

// Decodes the payload [payload_start, payload_end) to out, with the boot heap over
// [heap_start, heap_end). Returns only when the kernel image lies complete at out; any
// failure halts with its message.
void decompress_image(uint8_t* out, uintptr_t heap_start, uintptr_t heap_end,
                      uint32_t machine_number);

// Decodes the .xz stream at the start of [in, in + in_size) to out. The last four bytes of
// the range are the little-endian decompressed size, which bounds the output. Returns 0 on
// success; on failure calls error with the failure's message and returns -1 if it returns.
[[nodiscard]] int32_t xz_decompress_buffer(const uint8_t* in, uint32_t in_size, uint8_t* out,
                                           decode_error_routine error);

#ifdef __cplusplus
}
#endif
