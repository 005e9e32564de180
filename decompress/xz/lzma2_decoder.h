// The LZMA2 chunk layer over the LZMA SDK's decoder. The output buffer is the dictionary:
// LzmaDec writes straight into it and reaches back into it for matches, so the state holds
// nothing but LzmaDec's own record and its probability table, sized once for the largest
// table LZMA2 allows (lc + lp = 4) and handed to LzmaDec through its allocator interface.
#pragma once

#include "input_cursor.h"
#include "xz/xz.h"

#include <LzmaDec.h>

namespace pelko::xz {

inline constexpr unsigned lzma2_literal_bits_max = 4; // lc + lp
// LzmaDec's table: 1846 probabilities for matches and lengths, 0x300 for each literal
// context (LzmaProps_GetNumProbs in LzmaDec.c). A larger request is refused, not served.
inline constexpr size_t lzma_probability_count = 1846 + (0x300 << lzma2_literal_bits_max);

// Serves LzmaDec's one request for its probability table from the table that lives in this
// state, so nothing is allocated once the decoder exists. The interface record comes first:
// LzmaDec hands it back to the callbacks, which find the table behind it.
struct probability_provider {
    ISzAlloc interface;
    CLzmaProb* table;
};

struct lzma2_state {
    CLzmaDec lzma;
    probability_provider provider;
    CLzmaProb probabilities[lzma_probability_count];
};

void lzma2_prepare(lzma2_state& state);

// Where one block's LZMA2 data goes: out[position, limit) is free, out[0, position) holds
// what came before and is never reached back into.
struct lzma2_output {
    uint8_t* out;
    size_t position;
    size_t limit;
};

// Decodes one block's LZMA2 data, chunk by chunk up to and including the end marker, with a
// dictionary of dict_size bytes. XZ_OK when the end marker was reached; XZ_BUF_ERROR when a
// chunk does not fit below the limit; XZ_DATA_ERROR for anything else, including input that
// runs out. The input cursor then stands behind the end marker.
[[nodiscard]] xz_ret lzma2_decode_block(lzma2_state& state, input_cursor& in, lzma2_output& output,
                                        uint32_t dict_size);

} // namespace pelko::xz
