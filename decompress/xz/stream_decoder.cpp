// The .xz container in single-call mode: stream header, blocks, index and footer, all checked,
// with the output buffer serving as LZMA2's dictionary. Decoding stops at the stream footer
// and reads nothing behind it.
#include "arm_branch_filter.h"
#include "block_output.h"
#include "boot_heap.h"
#include "crc32.h"
#include "input_cursor.h"
#include "lzma2_decoder.h"
#include "xz/xz.h"

#include <string.h>

namespace pelko::xz {

namespace {

constexpr uint8_t header_magic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr uint8_t footer_magic[2] = {'Y', 'Z'};
constexpr size_t stream_header_size = 12;
constexpr size_t stream_footer_size = 12;
constexpr size_t stream_flags_size = 2;

constexpr uint8_t check_none = 0x00;
constexpr uint8_t check_crc32 = 0x01;
constexpr uint8_t check_type_mask = 0x0F;
constexpr size_t crc32_size = 4;

constexpr uint8_t index_indicator = 0x00;

constexpr uint8_t block_filter_count_mask = 0x03; // filters - 1
// Bits 2-5 of the block flags; a header with one of them set is refused as XZ_DATA_ERROR.
constexpr uint8_t block_reserved_mask = 0x3C;
constexpr uint8_t block_has_compressed_size = 0x40;
constexpr uint8_t block_has_uncompressed_size = 0x80;

constexpr uint64_t filter_arm = 0x07;
constexpr uint64_t filter_lzma2 = 0x21;
constexpr size_t arm_properties_size = 4;
constexpr uint8_t lzma2_dictionary_mask = 0x3F;
constexpr uint8_t lzma2_dictionary_max = 40;

} // namespace

// The four working blocks. None holds a 64-bit field: the boot heap aligns to 4 bytes only.
struct decoder_state {
    arm_filter_state* filter;
    lzma2_state* lzma2;
    crc32_slices* crc; // the blocks' check, a word at a time
};

namespace {

// What the blocks were, folded so that the index can be compared with them record by record
// without keeping a list: the count, both size sums and a CRC-32 over every pair of sizes.
struct record_digest {
    size_t count = 0;
    size_t unpadded_sum = 0;
    size_t uncompressed_sum = 0;
    uint32_t crc = 0;

    // Both sizes are laid out as 8 little-endian bytes each and chained into one CRC, so the order
    // of the records counts: two records swapped give the same sums but a different byte sequence.
    void add(const uint32_t* table, uint64_t unpadded, uint64_t uncompressed) {
        uint8_t pair[16];
        for (unsigned i = 0; i < 8; ++i) {
            pair[i] = static_cast<uint8_t>(unpadded >> (8 * i));
            pair[8 + i] = static_cast<uint8_t>(uncompressed >> (8 * i));
        }
        ++count;
        // Where size_t is 32 bits the sums wrap, on both sides of the comparison alike; the CRC
        // has taken all 64 bits.
        unpadded_sum += static_cast<size_t>(unpadded);
        uncompressed_sum += static_cast<size_t>(uncompressed);
        crc = crc32_update(table, crc, pair, sizeof(pair));
    }

    bool operator==(const record_digest&) const = default;
};

// Everything one run shares between its steps. The steps consume the input in order through the
// one cursor, flags is kept from the stream header for the footer to repeat, and out_pos moves
// only when a block has passed its check.
struct stream_context {
    decoder_state& state;
    const uint32_t* crc_table;
    input_cursor in;
    uint8_t* out;
    size_t out_pos;
    size_t out_size;
    uint8_t flags[stream_flags_size];
    size_t check_size;
    record_digest blocks;
};

// The stored CRC directly follows the data, so the caller must already know that size + 4 bytes
// are there.
bool header_crc_matches(const stream_context& s, const uint8_t* data, size_t size) {
    return crc32(s.crc_table, data, size) == input_cursor::load_le32(data + size);
}

[[nodiscard]] xz_ret read_stream_header(stream_context& s) {
    const size_t available = s.in.remaining();
    if (available == 0) {
        return XZ_DATA_ERROR;
    }
    // Input shorter than the magic is compared as far as it goes: three correct bytes are a
    // truncated stream, XZ_DATA_ERROR, while a wrong byte among them is XZ_FORMAT_ERROR.
    const size_t compared = available < sizeof(header_magic) ? available : sizeof(header_magic);
    if (memcmp(s.in.here(), header_magic, compared) != 0) {
        return XZ_FORMAT_ERROR;
    }
    if (available < stream_header_size) {
        return XZ_DATA_ERROR;
    }
    const uint8_t* header = s.in.here();
    const uint8_t* flags = header + sizeof(header_magic);
    // The 12 bytes are 6 of magic, 2 of flags and 4 of CRC; the CRC covers the flags alone.
    if (!header_crc_matches(s, flags, stream_flags_size)) {
        return XZ_DATA_ERROR;
    }
    if (flags[0] != 0 || (flags[1] & ~check_type_mask) != 0) {
        return XZ_DATA_ERROR;
    }
    const uint8_t check = flags[1] & check_type_mask;
    // The CRC has matched by now, so another check type means an intact stream that this decoder
    // does not support, not a damaged one.
    if (check != check_none && check != check_crc32) {
        return XZ_OPTIONS_ERROR;
    }
    s.flags[0] = flags[0];
    s.flags[1] = flags[1];
    s.check_size = check == check_crc32 ? crc32_size : 0;
    s.in.skip(stream_header_size);
    return XZ_OK;
}

// Each of the two 64-bit sizes has a meaning only when its has_ flag is set. size counts the whole
// header, with its size byte, padding and CRC.
struct block_header {
    size_t size;
    bool has_compressed_size;
    bool has_uncompressed_size;
    uint64_t compressed_size;
    uint64_t uncompressed_size;
    uint32_t dict_size;
};

// The filter flags: LZMA2 alone, or the ARM converter (with or without its start offset)
// before LZMA2. Any other chain is a valid header this decoder cannot serve.
[[nodiscard]] xz_ret read_filters(input_cursor& h, unsigned count, block_header& block,
                                  arm_filter_state& arm) {
    arm.enabled = 0;
    arm.start_offset = 0;
    // An unsupported filter is only noted, so that the loop goes on and a later filter whose
    // fields are cut short is still reported as XZ_DATA_ERROR.
    bool options_ok = true;
    for (unsigned i = 0; i < count; ++i) {
        uint64_t id;
        uint64_t properties_size;
        if (!h.vli(id) || !h.vli(properties_size) || properties_size > h.remaining()) {
            return XZ_DATA_ERROR;
        }
        const uint8_t* properties = h.here();
        // The size was just compared with remaining(), so the narrowing loses nothing and the skip
        // cannot fail.
        h.skip(static_cast<size_t>(properties_size));
        const bool last = i + 1 == count;
        if (last && id == filter_lzma2 && properties_size == 1) {
            const uint8_t bits = properties[0];
            if ((bits & ~lzma2_dictionary_mask) != 0 || bits > lzma2_dictionary_max) {
                options_ok = false;
            } else if (bits == lzma2_dictionary_max) {
                // This value needs its own branch: the formula below would shift 2 left by 31 and
                // lose the bit from a 32-bit word.
                block.dict_size = 0xFFFFFFFFu;
            } else {
                // Even values give powers of two and odd ones the size halfway to the next: 22
                // gives 2 << 22, 8 MiB, and 23 gives 3 << 22, 12 MiB. The largest, 39, gives 3 <<
                // 30 and still fits.
                block.dict_size = (2u | (bits & 1u)) << (bits / 2 + 11);
            }
        } else if (!last && i == 0 && id == filter_arm &&
                   (properties_size == 0 || properties_size == arm_properties_size)) {
            arm.enabled = 1;
            arm.start_offset = properties_size == 0 ? 0 : input_cursor::load_le32(properties);
        } else {
            options_ok = false;
        }
    }
    return options_ok ? XZ_OK : XZ_OPTIONS_ERROR;
}

// Expects at least one byte of input, and a nonzero one, which decode_stream has made sure of. The
// stream's cursor moves past the header only when all of it was accepted.
[[nodiscard]] xz_ret read_block_header(stream_context& s, block_header& block) {
    const uint8_t* header = s.in.here();
    // A size byte of 2 means (2 + 1) * 4 = 12 bytes. As the byte is not 0 here, the header has at
    // least 8 bytes, so the size byte and the flags below lie within the checked part.
    block.size = (size_t{header[0]} + 1) * 4;
    if (block.size > s.in.remaining()) {
        return XZ_DATA_ERROR;
    }
    const size_t checked = block.size - crc32_size;
    if (!header_crc_matches(s, header, checked)) {
        return XZ_DATA_ERROR;
    }
    // This cursor ends where the CRC begins, so no field of the header can run into it.
    input_cursor h(header, checked);
    h.skip(1);
    uint8_t flags;
    h.byte(flags);
    if ((flags & block_reserved_mask) != 0) {
        return XZ_DATA_ERROR;
    }
    block.has_compressed_size = (flags & block_has_compressed_size) != 0;
    block.has_uncompressed_size = (flags & block_has_uncompressed_size) != 0;
    if (block.has_compressed_size &&
        (!h.vli(block.compressed_size) || block.compressed_size == 0)) {
        return XZ_DATA_ERROR;
    }
    if (block.has_uncompressed_size && !h.vli(block.uncompressed_size)) {
        return XZ_DATA_ERROR;
    }
    const xz_ret filters =
        read_filters(h, (flags & block_filter_count_mask) + 1u, block, *s.state.filter);
    if (filters != XZ_OK) {
        return filters;
    }
    // What the filters leave of the header is padding and has to be zero up to the CRC.
    for (uint8_t pad; h.byte(pad);) {
        if (pad != 0) {
            return XZ_DATA_ERROR;
        }
    }
    s.in.skip(block.size);
    return XZ_OK;
}

// Takes one block from its header to its check. The converter settings that read_block_header
// leaves in s.state.filter are the ones finish_block applies, so the two must belong to the same
// block.
[[nodiscard]] xz_ret decode_block(stream_context& s) {
    block_header block{};
    const xz_ret header = read_block_header(s, block);
    if (header != XZ_OK) {
        return header;
    }

    // The LZMA2 data may not run past the size its header declares, nor produce more.
    input_cursor data(s.in.here(), s.in.remaining());
    // Compared in 64 bits before the cast, so a huge declared size is not cut down to a small one.
    // A size beyond the input leaves the cursor as it is, and the comparison after decoding
    // refuses it.
    if (block.has_compressed_size && block.compressed_size < data.remaining()) {
        data = input_cursor(s.in.here(), static_cast<size_t>(block.compressed_size));
    }
    const size_t room = s.out_size - s.out_pos;
    // With 1000 bytes of room and a declared size of 600 the limit is out_pos + 600; a declared
    // size of 1000 or more leaves the caller's out_size as the limit.
    const bool bounded_by_header = block.has_uncompressed_size && block.uncompressed_size < room;
    lzma2_output output{s.out, s.out_pos,
                        bounded_by_header ? s.out_pos + static_cast<size_t>(block.uncompressed_size)
                                          : s.out_size};
    const xz_ret decoded = lzma2_decode_block(*s.state.lzma2, data, output, block.dict_size);
    if (decoded != XZ_OK) {
        // Running into the header's own limit means the data contradicts its header; running into
        // the caller's limit means the output buffer is too small, and only that stays
        // XZ_BUF_ERROR.
        return decoded == XZ_BUF_ERROR && bounded_by_header ? XZ_DATA_ERROR : decoded;
    }
    const size_t compressed = data.position();
    const size_t uncompressed = output.position - s.out_pos;
    // The limits above only stop data that is too long; this also refuses data that ended short of
    // a declared size.
    if ((block.has_compressed_size && block.compressed_size != compressed) ||
        (block.has_uncompressed_size && block.uncompressed_size != uncompressed)) {
        return XZ_DATA_ERROR;
    }
    s.in.skip(compressed);

    // The data is padded to a multiple of four: 13 compressed bytes are followed by three zero
    // bytes, 16 by none.
    for (size_t padded = compressed; (padded & 3) != 0; ++padded) {
        uint8_t pad;
        if (!s.in.byte(pad) || pad != 0) {
            return XZ_DATA_ERROR;
        }
    }

    // LZMA2 reaches back into the unconverted bytes up to the block's end, so the branch
    // converter runs over the whole block only once LZMA2 is done with it, and the check,
    // which covers the converted bytes, in the same pass.
    const bool checked = s.check_size != 0;
    const uint32_t crc =
        finish_block(*s.state.crc, s.out + s.out_pos, uncompressed, *s.state.filter, checked);
    if (checked) {
        uint32_t stored;
        if (!s.in.little_endian_32(stored) || stored != crc) {
            return XZ_DATA_ERROR;
        }
    }
    s.out_pos = output.position;
    // The unpadded size is header, data and check without the zero bytes skipped above, as the
    // index records it.
    s.blocks.add(s.crc_table, block.size + compressed + s.check_size, uncompressed);
    return XZ_OK;
}

// The index lists every block's unpadded and uncompressed size; it must list exactly the
// blocks that were decoded. Returns the index's size through index_size.
[[nodiscard]] xz_ret read_index(stream_context& s, size_t& index_size) {
    const size_t start = s.in.position();
    s.in.skip(1); // the indicator, already seen
    uint64_t count;
    // Matching the count first also bounds the loop below by the number of blocks that were really
    // decoded.
    if (!s.in.vli(count) || count != s.blocks.count) {
        return XZ_DATA_ERROR;
    }
    record_digest records;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t unpadded;
        uint64_t uncompressed;
        if (!s.in.vli(unpadded) || !s.in.vli(uncompressed)) {
            return XZ_DATA_ERROR;
        }
        records.add(s.crc_table, unpadded, uncompressed);
    }
    // Counted from the indicator, not from the start of the input.
    while (((s.in.position() - start) & 3) != 0) {
        uint8_t pad;
        if (!s.in.byte(pad) || pad != 0) {
            return XZ_DATA_ERROR;
        }
    }
    // Taken before the CRC is read, as that read moves the cursor; the CRC covers the indicator,
    // the count, the records and the padding.
    const size_t covered = s.in.position() - start;
    uint32_t stored;
    if (!s.in.little_endian_32(stored) || stored != crc32(s.crc_table, s.in.at(start), covered) ||
        !(records == s.blocks)) {
        return XZ_DATA_ERROR;
    }
    index_size = covered + crc32_size;
    return XZ_OK;
}

[[nodiscard]] xz_ret read_stream_footer(stream_context& s, size_t index_size) {
    if (s.in.remaining() < stream_footer_size) {
        return XZ_DATA_ERROR;
    }
    const uint8_t* footer = s.in.here();
    // The footer holds its CRC in bytes 0-3, the index size in 4-7, the stream flags in 8-9 and
    // the magic in 10-11. The CRC covers the six bytes from 4 to 9.
    const uint8_t* backward = footer + crc32_size;
    const uint8_t* flags = backward + 4;
    // The index size is stored as a count of 4-byte units less one, so a 12-byte index appears as
    // 2. The flags have to repeat those of the stream header.
    if (memcmp(flags + stream_flags_size, footer_magic, sizeof(footer_magic)) != 0 ||
        crc32(s.crc_table, backward, 4 + stream_flags_size) != input_cursor::load_le32(footer) ||
        (size_t{input_cursor::load_le32(backward)} + 1) * 4 != index_size ||
        memcmp(flags, s.flags, stream_flags_size) != 0) {
        return XZ_DATA_ERROR;
    }
    s.in.skip(stream_footer_size);
    return XZ_OK;
}

[[nodiscard]] xz_ret decode_stream(stream_context& s) {
    xz_ret r = read_stream_header(s);
    if (r != XZ_OK) {
        return r;
    }
    for (;;) {
        if (s.in.remaining() == 0) {
            return XZ_DATA_ERROR;
        }
        // A block starts with its header's size byte, which is never 0, so a zero here can only
        // start the index. A stream without blocks comes here at once.
        if (*s.in.here() == index_indicator) {
            break;
        }
        r = decode_block(s);
        if (r != XZ_OK) {
            return r;
        }
    }
    size_t index_size = 0;
    r = read_index(s, index_size);
    if (r != XZ_OK) {
        return r;
    }
    r = read_stream_footer(s, index_size);
    return r == XZ_OK ? XZ_STREAM_END : r;
}

} // namespace

} // namespace pelko::xz

using pelko::xz::arm_filter_state;
using pelko::xz::crc32_slices;
using pelko::xz::decoder_state;
using pelko::xz::lzma2_state;

struct xz_dec {
    decoder_state state;
};

// Obtains four separate heap blocks and, when one fails, gives back the earlier ones, newest
// first. XZ_SINGLE is the one mode served. xz_crc32_init is not called from here, yet its table
// must be filled before xz_dec_run.
extern "C" xz_dec* xz_dec_init(xz_mode mode, uint32_t) {
    if (mode != XZ_SINGLE) {
        return nullptr;
    }
    auto* dec = static_cast<xz_dec*>(boot_heap_alloc(sizeof(xz_dec)));
    if (dec == nullptr) {
        return nullptr;
    }
    auto* filter = static_cast<arm_filter_state*>(boot_heap_alloc(sizeof(arm_filter_state)));
    if (filter == nullptr) {
        boot_heap_release(dec);
        return nullptr;
    }
    auto* lzma2 = static_cast<lzma2_state*>(boot_heap_alloc(sizeof(lzma2_state)));
    if (lzma2 == nullptr) {
        boot_heap_release(filter);
        boot_heap_release(dec);
        return nullptr;
    }
    auto* crc = static_cast<crc32_slices*>(boot_heap_alloc(sizeof(crc32_slices)));
    if (crc == nullptr) {
        boot_heap_release(lzma2);
        boot_heap_release(filter);
        boot_heap_release(dec);
        return nullptr;
    }
    dec->state.filter = filter;
    dec->state.lzma2 = lzma2;
    dec->state.crc = crc;
    // The fields are set here because the heap block is taken as raw memory and no constructor
    // runs on it.
    filter->enabled = 0;
    filter->start_offset = 0;
    pelko::xz::lzma2_prepare(*lzma2);
    pelko::xz::crc32_fill_slices(*crc);
    return dec;
}

// The positions in b move only when the whole stream has been decoded and checked. After a failure
// they are unchanged, though the output may already hold bytes of the blocks decoded so far.
extern "C" xz_ret xz_dec_run(xz_dec* dec, xz_buf* b) {
    if (b->out_pos > b->out_size) {
        return XZ_BUF_ERROR;
    }
    if (b->in_pos > b->in_size) {
        return XZ_DATA_ERROR;
    }
    pelko::xz::stream_context s{
        dec->state,
        pelko::xz::crc32_table_address(),
        pelko::xz::input_cursor(b->in + b->in_pos, b->in_size - b->in_pos),
        b->out,
        b->out_pos,
        b->out_size,
        {},
        0,
        {},
    };
    const xz_ret r = pelko::xz::decode_stream(s);
    if (r == XZ_STREAM_END) {
        // The cursor was started at in_pos, so its position is the number of bytes consumed and is
        // added, while s.out_pos already counts from the start of out.
        b->in_pos += s.in.position();
        b->out_pos = s.out_pos;
    }
    return r;
}

extern "C" void xz_dec_end(xz_dec* dec) {
    if (dec == nullptr) {
        return;
    }
    // The record goes last, since it holds the pointers to the other three.
    boot_heap_release(dec->state.crc);
    boot_heap_release(dec->state.lzma2);
    boot_heap_release(dec->state.filter);
    boot_heap_release(dec);
}
