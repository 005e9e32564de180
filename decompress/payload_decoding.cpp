#include "decompress_image.h"

#include "xz/xz.h"

namespace {

constexpr uint32_t size_word_bytes = 4;

constexpr const char* decoder_bug = "Bug in the XZ decompressor";
constexpr const char* out_of_memory = "XZ decompressor ran out of memory";
constexpr const char* corrupt_data = "XZ-compressed data is corrupt";

constexpr const char* failure_message(xz_ret ret) {
    switch (ret) {
    case XZ_MEM_ERROR:
        return out_of_memory;
    case XZ_FORMAT_ERROR:
        return "Input is not in the XZ format (wrong magic bytes)";
    case XZ_OPTIONS_ERROR:
        return "Input was encoded with settings that are not supported by this XZ decoder";
    case XZ_DATA_ERROR:
    case XZ_BUF_ERROR:
        return corrupt_data;
    default:
        // XZ_OK, XZ_UNSUPPORTED_CHECK and XZ_MEMLIMIT_ERROR cannot come back from a
        // single call; neither can a value outside the enumeration.
        return decoder_bug;
    }
}

// The size word has no alignment, so it is read a byte at a time, least significant first.
uint32_t trailing_size_word(const uint8_t* in, uint32_t in_size) {
    if (in_size < size_word_bytes) {
        return 0;
    }
    const uint8_t* word = in + (in_size - size_word_bytes);
    return static_cast<uint32_t>(word[0]) | static_cast<uint32_t>(word[1]) << 8 |
           static_cast<uint32_t>(word[2]) << 16 | static_cast<uint32_t>(word[3]) << 24;
}

} // namespace

extern "C" int32_t xz_decompress_buffer(const uint8_t* in, uint32_t in_size, uint8_t* out,
                                        decode_error_routine error) {
    // Rebuilt on every call, so no decoder state outlives it.
    xz_crc32_init();
    // Single-call mode uses the output as its dictionary; the limit does not apply.
    xz_dec* decoder = xz_dec_init(XZ_SINGLE, 0);
    if (decoder == nullptr) {
        // xz_dec_init has given back what it obtained before the failing block.
        error(out_of_memory);
        return -1;
    }
    // The stream ends before the size word, which the decoder never reads. Bounding the
    // output by it keeps a damaged stream from writing past the kernel's end: it stops with
    // XZ_BUF_ERROR instead.
    xz_buf buffer{in, 0, in_size, out, 0, trailing_size_word(in, in_size)};
    const xz_ret ret = xz_dec_run(decoder, &buffer);
    xz_dec_end(decoder);
    if (ret == XZ_STREAM_END) {
        return 0;
    }
    error(failure_message(ret));
    return -1;
}
