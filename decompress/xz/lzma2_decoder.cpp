#include "lzma2_decoder.h"

#include <string.h>

// Exported by LzmaDec.c but not declared in its header: starts a new range-coded chunk,
// optionally forgetting the dictionary and the coder state.
extern "C" void LzmaDec_InitDicAndState(CLzmaDec* p, Bool initDic, Bool initState);

namespace pelko::xz {

namespace {

// Control byte of an LZMA2 chunk.
constexpr uint8_t control_end_of_data = 0x00;
constexpr uint8_t control_copy_with_dictionary_reset = 0x01;
constexpr uint8_t control_copy = 0x02;
constexpr uint8_t control_lzma_chunk = 0x80;                 // and above
constexpr uint8_t control_lzma_with_dictionary_reset = 0xE0; // and above
constexpr unsigned reset_shift = 5;                          // bits 5-6 of an LZMA chunk's control
constexpr unsigned reset_state = 1;                          // ... the coder state
constexpr unsigned reset_state_and_properties = 2;           // ... and new lc/lp/pb follow
constexpr uint8_t unpacked_high_bits = 0x1F;                 // bits 16-20 of the unpacked size - 1

constexpr uint8_t properties_max = (4 * 5 + 4) * 9 + 8; // pb = 4, lp = 4, lc = 8

void* hand_out_probabilities(void* provider, size_t size) {
    auto* p = static_cast<probability_provider*>(provider);
    return size <= sizeof(lzma2_state::probabilities) ? p->table : nullptr;
}

void keep_probabilities(void*, void*) {}

// LZMA2 allows lc + lp of at most 4, which is what the table is sized for. The byte is
// (pb * 5 + lp) * 9 + lc; it is taken apart by subtraction, as the image has no divider.
bool properties_fit(uint8_t properties) {
    if (properties > properties_max) {
        return false;
    }
    unsigned lc = properties;
    unsigned lp_and_pb = 0;
    for (; lc >= 9; lc -= 9) {
        ++lp_and_pb;
    }
    unsigned lp = lp_and_pb;
    for (; lp >= 5; lp -= 5) {
    }
    return lc + lp <= lzma2_literal_bits_max;
}

bool set_properties(lzma2_state& state, uint8_t properties, uint32_t dict_size) {
    if (!properties_fit(properties)) {
        return false;
    }
    const Byte header[LZMA_PROPS_SIZE] = {
        properties,
        static_cast<Byte>(dict_size),
        static_cast<Byte>(dict_size >> 8),
        static_cast<Byte>(dict_size >> 16),
        static_cast<Byte>(dict_size >> 24),
    };
    return LzmaDec_AllocateProbs(&state.lzma, header, LZMA_PROPS_SIZE, &state.provider.interface) ==
           SZ_OK;
}

// Bytes copied into the dictionary behind LzmaDec's back still count as history for the
// literal contexts and the distance checks.
void account_copied(CLzmaDec& lzma, size_t count) {
    lzma.processedPos += static_cast<UInt32>(count);
    if (lzma.checkDicSize == 0 && lzma.processedPos >= lzma.prop.dicSize) {
        lzma.checkDicSize = lzma.prop.dicSize;
    }
}

} // namespace

void lzma2_prepare(lzma2_state& state) {
    LzmaDec_Construct(&state.lzma);
    state.provider.interface.Alloc = hand_out_probabilities;
    state.provider.interface.Free = keep_probabilities;
    state.provider.table = state.probabilities;
}

xz_ret lzma2_decode_block(lzma2_state& state, input_cursor& in, lzma2_output& output,
                          uint32_t dict_size) {
    CLzmaDec& lzma = state.lzma;
    lzma.dic = output.out;
    lzma.dicBufSize = output.limit;
    lzma.prop.dicSize = dict_size;
    bool need_dictionary_reset = true;
    bool need_properties = true;

    for (;;) {
        uint8_t control;
        if (!in.byte(control)) {
            return XZ_DATA_ERROR;
        }
        if (control == control_end_of_data) {
            return XZ_OK;
        }

        const bool dictionary_reset = control >= control_lzma_with_dictionary_reset ||
                                      control == control_copy_with_dictionary_reset;
        if (dictionary_reset) {
            // A fresh dictionary needs fresh properties before LZMA data may use it.
            need_properties = true;
            need_dictionary_reset = false;
        } else if (need_dictionary_reset) {
            return XZ_DATA_ERROR;
        }
        const size_t room = output.limit - output.position;

        if (control < control_lzma_chunk) {
            uint32_t size_field;
            if (control > control_copy || !in.big_endian_16(size_field)) {
                return XZ_DATA_ERROR;
            }
            const size_t size = size_field + 1;
            if (size > room) {
                return XZ_BUF_ERROR;
            }
            if (size > in.remaining()) {
                return XZ_DATA_ERROR;
            }
            if (dictionary_reset) {
                LzmaDec_InitDicAndState(&lzma, True, False);
            }
            memcpy(output.out + output.position, in.here(), size);
            in.skip(size);
            output.position += size;
            account_copied(lzma, size);
            continue;
        }

        uint32_t unpacked_low;
        uint32_t packed_field;
        if (!in.big_endian_16(unpacked_low) || !in.big_endian_16(packed_field)) {
            return XZ_DATA_ERROR;
        }
        const size_t unpacked =
            ((uint32_t{static_cast<uint8_t>(control & unpacked_high_bits)} << 16) | unpacked_low) +
            1;
        const size_t packed = packed_field + 1;
        const unsigned reset = (control >> reset_shift) & 3;
        uint8_t properties = 0;
        if (reset >= reset_state_and_properties) {
            if (!in.byte(properties)) {
                return XZ_DATA_ERROR;
            }
        } else if (need_properties) {
            return XZ_DATA_ERROR;
        }

        LzmaDec_InitDicAndState(&lzma, dictionary_reset, reset >= reset_state);
        if (reset >= reset_state_and_properties) {
            if (!set_properties(state, properties, dict_size)) {
                return XZ_DATA_ERROR;
            }
            need_properties = false;
        }
        if (unpacked > room) {
            return XZ_BUF_ERROR;
        }
        if (packed > in.remaining()) {
            return XZ_DATA_ERROR;
        }

        const size_t end = output.position + unpacked;
        lzma.dicPos = output.position;
        SizeT consumed = packed;
        ELzmaStatus status;
        const SRes result =
            LzmaDec_DecodeToDic(&lzma, end, in.here(), &consumed, LZMA_FINISH_ANY, &status);
        // A chunk ends with its last symbol and a flushed range coder: all of its bytes used,
        // all of its output made, no match left half-copied and no end mark.
        if (result != SZ_OK || consumed != packed || lzma.dicPos != end ||
            status != LZMA_STATUS_MAYBE_FINISHED_WITHOUT_MARK || lzma.remainLen != 0) {
            return XZ_DATA_ERROR;
        }
        in.skip(packed);
        output.position = end;
    }
}

} // namespace pelko::xz
