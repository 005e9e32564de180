#include "block_output.h"

namespace pelko::xz {

namespace {

// A word of the output, read and written as one load and one store: the loop reaches it
// only through a 4-byte aligned address. The output is bytes, so the type may alias them.
using output_word = uint32_t __attribute__((may_alias));

// Off the loop's path: BL instructions are a few percent of the words, and kept inline the
// compiler would run the conversion conditionally on every word.
[[gnu::noinline]] uint32_t arm_branch_decoded_rarely(uint32_t word, uint32_t address) {
    return arm_branch_decoded(word, address);
}

template <bool convert, bool check>
uint32_t words(const crc32_slices& crc, output_word* p, size_t count, uint32_t address,
               uint32_t c) {
    const crc32_slice_bases slices(crc);
    for (output_word* const end = p + count; p != end; ++p, address += 4) {
        uint32_t word = *p;
        if (convert && arm_branch_is_converted(word)) {
            word = arm_branch_decoded_rarely(word, address);
            *p = word;
        }
        if (check) {
            c = crc32_word(slices, c, word);
        }
    }
    return c;
}

} // namespace

uint32_t finish_block(const crc32_slices& crc, uint8_t* data, size_t size,
                      const arm_filter_state& arm, bool check) {
    if ((reinterpret_cast<uintptr_t>(data) & 3) != 0) {
        // The converter's words then straddle the machine's: it works a byte at a time, in a
        // pass of its own.
        if (arm.enabled) {
            arm_branch_decode(data, size, arm.start_offset);
        }
        return check ? crc32_update_sliced(crc, 0, data, size) : 0;
    }
    auto* p = reinterpret_cast<output_word*>(__builtin_assume_aligned(data, 4));
    const size_t count = size >> 2;
    const uint32_t address = arm.start_offset + arm_branch_pipeline_ahead;
    uint32_t c = ~0u;
    if (arm.enabled) {
        c = check ? words<true, true>(crc, p, count, address, c)
                  : words<true, false>(crc, p, count, address, c);
    } else if (check) {
        c = words<false, true>(crc, p, count, address, c);
    }
    if (!check) {
        return 0;
    }
    // A trailing part word is left as the encoder left it.
    return crc32_update_sliced(crc, ~c, data + (count << 2), size & 3);
}

} // namespace pelko::xz
