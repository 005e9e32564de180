// Streams built field by field, with every CRC made to fit, so that each rule of the
// container is met on its own: what a flipped bit cannot reach because a CRC catches it first.
#include "test_environment.h"

#include <gtest/gtest.h>

#include <functional>

namespace pelko::testing {
namespace {

// Appends v as an .xz variable-length integer: seven bits per byte, lowest first, with the top bit
// set on every byte but the last. 113 stays the single byte 0x71, and 139 becomes 0x8B 0x01. Zero
// still takes one byte, because the last byte is pushed after the loop.
void put_vli(bytes& b, uint64_t v) {
    for (; v >= 0x80; v >>= 7) {
        b.push_back(static_cast<uint8_t>(v | 0x80));
    }
    b.push_back(static_cast<uint8_t>(v));
}

void put_le32(bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

void append(bytes& b, const bytes& tail) {
    b.insert(b.end(), tail.begin(), tail.end());
}

// LZMA2 data of stored chunks, the first one resetting the dictionary.
bytes stored_chunks(const bytes& content, size_t chunk = 40) {
    bytes b;
    // The default 113 bytes become chunks of 40, 40 and 33 bytes with three header bytes each, and
    // with the end marker 123 bytes in all. Empty content gives the end marker alone.
    for (size_t at = 0; at < content.size(); at += chunk) {
        const size_t n = std::min(chunk, content.size() - at);
        b.push_back(at == 0 ? 0x01 : 0x02);
        // The size field holds n - 1, high byte first, so 40 is written as 0x00 0x27 and a chunk
        // may hold at most 65536 bytes.
        b.push_back(static_cast<uint8_t>((n - 1) >> 8));
        b.push_back(static_cast<uint8_t>(n - 1));
        b.insert(b.end(), content.begin() + at, content.begin() + at + n);
    }
    b.push_back(0x00);
    return b;
}

const bytes lzma2_filter = {0x21, 0x01, 0x16}; // LZMA2, 8 MiB dictionary
const bytes arm_filter = {0x07, 0x00};

// The defaults describe a valid block, and a test changes only the field whose rule it is after.
// The errors alter what build() declares, not the data itself.
struct block_spec {
    bytes content = bytes(113, 'p');
    bytes lzma2; // empty: stored chunks of content
    bytes filters = lzma2_filter;
    // Written to the header as it stands, so a test that changes the number of entries in filters
    // has to change this too.
    unsigned filter_count = 1;
    uint8_t reserved_flags = 0;
    bool declare_compressed = false;
    bool declare_uncompressed = false;
    int64_t compressed_error = 0; // added to the declared size
    int64_t uncompressed_error = 0;
    uint8_t header_padding = 0;
    uint8_t block_padding = 0;
};

block_spec block_of(size_t size, uint8_t fill) {
    block_spec b;
    b.content = bytes(size, fill);
    return b;
}

// The footer has its own check type so that it can disagree with the header, while flags[0] goes
// into both. The errors on unpadded and uncompressed size touch the first index record only.
struct stream_spec {
    uint8_t flags[2] = {0x00, 0x01};
    uint8_t footer_check = 0x01;
    std::vector<block_spec> blocks = {block_spec{}};
    int64_t count_error = 0;
    int64_t unpadded_error = 0;
    int64_t uncompressed_error = 0;
    bool swap_first_records = false;
    uint8_t index_padding = 0;
    int64_t backward_error = 0;
};

size_t check_size(uint8_t check) {
    return check == 0x00 ? 0 : 4;
}

// Lays out stream header, blocks, index and footer in that order. Each CRC is computed after the
// spec's errors are in place, so a wrong field arrives under a matching CRC. A default spec gives
// 176 bytes: 12 of stream header, 12 + 124 + 4 for the block, 12 of index and 12 of footer.
bytes build(const stream_spec& s) {
    bytes out = {0xFD, '7', 'z', 'X', 'Z', 0x00, s.flags[0], s.flags[1]};
    put_le32(out, reference_crc32(out.data() + 6, 2));

    std::vector<std::pair<uint64_t, uint64_t>> records;
    for (const block_spec& b : s.blocks) {
        const bytes data = b.lzma2.empty() ? stored_chunks(b.content) : b.lzma2;
        // The size byte is a placeholder until the header's length is known. The low two bits of
        // the flags hold the number of filters less one.
        bytes header = {0x00, static_cast<uint8_t>((b.filter_count - 1) | b.reserved_flags)};
        if (b.declare_compressed) {
            header[1] |= 0x40;
            // The sum wraps as an unsigned number, so an error of -1 on 123 bytes declares 122.
            put_vli(header, data.size() + b.compressed_error);
        }
        if (b.declare_uncompressed) {
            header[1] |= 0x80;
            put_vli(header, b.content.size() + b.uncompressed_error);
        }
        append(header, b.filters);
        // At least one padding byte goes in even when the header is already aligned, so
        // header_padding shows in every header. Two bytes plus the three of the LZMA2 filter are
        // padded from 5 to 8.
        do {
            header.push_back(b.header_padding);
        } while ((header.size() & 3) != 0);
        // The size byte counts four-byte units including the CRC, less one: 8 bytes and the CRC
        // give 12 / 4 - 1 = 2. It must be set before the CRC is taken, since the CRC covers it.
        header[0] = static_cast<uint8_t>((header.size() + 4) / 4 - 1);
        put_le32(header, reference_crc32(header));
        append(out, header);
        append(out, data);
        // The header is a multiple of four, so the data's size alone decides the padding: 123
        // bytes need one more byte.
        for (size_t n = data.size(); (n & 3) != 0; ++n) {
            out.push_back(b.block_padding);
        }
        if (s.flags[1] == 0x01) {
            put_le32(out, reference_crc32(b.content));
        }
        // The unpadded size takes in the header with its CRC, the data and the check, but not the
        // block padding: 12 + 123 + 4 = 139 for the default block.
        records.emplace_back(header.size() + data.size() + check_size(s.flags[1]),
                             b.content.size());
    }

    if (s.swap_first_records) {
        // Needs at least two blocks in the spec.
        std::swap(records[0], records[1]);
    }
    bytes index = {0x00};
    // Only the count is falsified; the loop below still writes one record per real block.
    put_vli(index, records.size() + s.count_error);
    for (size_t i = 0; i < records.size(); ++i) {
        put_vli(index, records[i].first + (i == 0 ? s.unpadded_error : 0));
        put_vli(index, records[i].second + (i == 0 ? s.uncompressed_error : 0));
    }
    // The default index has 5 bytes here (indicator, count, two for 139, one for 113) and so gets
    // three bytes of padding. An index already aligned gets none, and index_padding would then
    // have no effect.
    while ((index.size() & 3) != 0) {
        index.push_back(s.index_padding);
    }
    put_le32(index, reference_crc32(index));
    append(out, index);

    bytes footer;
    // The backward size is stored in the same way as the block header's size: an index of 12 bytes
    // with its CRC is written as 2.
    put_le32(footer, static_cast<uint32_t>(index.size() / 4 - 1 + s.backward_error));
    footer.push_back(s.flags[0]);
    footer.push_back(s.footer_check);
    // The footer's CRC stands in front of the fields it covers, so those are collected first and
    // then appended behind it.
    const uint32_t crc = reference_crc32(footer);
    bytes sealed;
    put_le32(sealed, crc);
    append(sealed, footer);
    sealed.push_back('Y');
    sealed.push_back('Z');
    append(out, sealed);
    return out;
}

bytes content_of(const stream_spec& s) {
    bytes all;
    for (const block_spec& b : s.blocks) {
        append(all, b.content);
    }
    return all;
}

struct rule_case {
    const char* name;
    std::function<void(stream_spec&)> change;
    xz_ret expected;
};

// Each change starts from a fresh default stream, so an entry names the one thing that differs
// from the intact stream. XZ_OPTIONS_ERROR is expected for unsupported choices, XZ_DATA_ERROR for
// contradictions and malformed fields.
const rule_case rules[] = {
    {"intact stream", [](stream_spec&) {}, XZ_STREAM_END},
    {"no check", [](stream_spec& s) { s.flags[1] = s.footer_check = 0x00; }, XZ_STREAM_END},
    {"reserved check type", [](stream_spec& s) { s.flags[1] = s.footer_check = 0x02; },
     XZ_OPTIONS_ERROR},
    {"reserved stream flag bit in the first byte", [](stream_spec& s) { s.flags[0] = 0x01; },
     XZ_DATA_ERROR},
    {"reserved stream flag bit in the second byte",
     [](stream_spec& s) { s.flags[1] = s.footer_check = 0x11; }, XZ_DATA_ERROR},
    {"footer flags differ from the header's", [](stream_spec& s) { s.footer_check = 0x00; },
     XZ_DATA_ERROR},
    {"reserved block flag bit", [](stream_spec& s) { s.blocks[0].reserved_flags = 0x04; },
     XZ_DATA_ERROR},
    {"nonzero block header padding", [](stream_spec& s) { s.blocks[0].header_padding = 0x01; },
     XZ_DATA_ERROR},
    {"branch converter before LZMA2",
     [](stream_spec& s) {
         s.blocks[0].filters = arm_filter;
         // LZMA2 has to be the last filter. The content was never run through the converter, yet
         // it must come out unchanged: the ARM filter rewrites only words whose fourth byte is
         // 0xEB, and the content is all 'p'.
         append(s.blocks[0].filters, lzma2_filter);
         s.blocks[0].filter_count = 2;
     },
     XZ_STREAM_END},
    {"branch converter with its start offset",
     [](stream_spec& s) {
         // Four property bytes hold the offset 0x1000, lowest byte first.
         s.blocks[0].filters = {0x07, 0x04, 0x00, 0x10, 0x00, 0x00};
         append(s.blocks[0].filters, lzma2_filter);
         s.blocks[0].filter_count = 2;
     },
     XZ_STREAM_END},
    {"branch converter with a two-byte property",
     [](stream_spec& s) {
         s.blocks[0].filters = {0x07, 0x02, 0x00, 0x00};
         append(s.blocks[0].filters, lzma2_filter);
         s.blocks[0].filter_count = 2;
     },
     XZ_OPTIONS_ERROR},
    {"two branch converters",
     [](stream_spec& s) {
         s.blocks[0].filters = arm_filter;
         append(s.blocks[0].filters, arm_filter);
         append(s.blocks[0].filters, lzma2_filter);
         s.blocks[0].filter_count = 3;
     },
     XZ_OPTIONS_ERROR},
    {"LZMA2 before the branch converter",
     [](stream_spec& s) {
         append(s.blocks[0].filters, arm_filter);
         s.blocks[0].filter_count = 2;
     },
     XZ_OPTIONS_ERROR},
    {"reserved LZMA2 property bit",
     [](stream_spec& s) {
         // 0x56 is the usual 0x16 with bit 6 set.
         s.blocks[0].filters = {0x21, 0x01, 0x56};
     },
     XZ_OPTIONS_ERROR},
    {"LZMA2 dictionary beyond 4 GiB",
     [](stream_spec& s) {
         s.blocks[0].filters = {0x21, 0x01, 41};
     },
     XZ_OPTIONS_ERROR},
    {"largest LZMA2 dictionary",
     [](stream_spec& s) {
         // 40 is the highest size code and stands for 4 GiB less one byte. The test heap has only
         // 64 KiB, so the case passes only while the decoder does not allocate the declared size.
         s.blocks[0].filters = {0x21, 0x01, 40};
     },
     XZ_STREAM_END},
    {"LZMA2 with two property bytes",
     [](stream_spec& s) {
         s.blocks[0].filters = {0x21, 0x02, 0x16, 0x00};
     },
     XZ_OPTIONS_ERROR},
    {"filter properties longer than the header",
     [](stream_spec& s) {
         // The filter claims 127 property bytes in a header that has 8 bytes before its CRC.
         s.blocks[0].filters = {0x21, 0x7F, 0x16};
     },
     XZ_DATA_ERROR},
    {"declared sizes that hold",
     [](stream_spec& s) {
         s.blocks[0].declare_compressed = true;
         s.blocks[0].declare_uncompressed = true;
     },
     XZ_STREAM_END},
    {"declared compressed size one too small",
     [](stream_spec& s) {
         s.blocks[0].declare_compressed = true;
         s.blocks[0].compressed_error = -1;
     },
     XZ_DATA_ERROR},
    {"declared compressed size one too large",
     [](stream_spec& s) {
         s.blocks[0].declare_compressed = true;
         // Declares 124 bytes, which is exactly the data plus its padding, so the padding must not
         // be counted as data.
         s.blocks[0].compressed_error = 1;
     },
     XZ_DATA_ERROR},
    {"declared uncompressed size one too small",
     [](stream_spec& s) {
         s.blocks[0].declare_uncompressed = true;
         s.blocks[0].uncompressed_error = -1;
     },
     XZ_DATA_ERROR},
    {"declared uncompressed size one too large",
     [](stream_spec& s) {
         s.blocks[0].declare_uncompressed = true;
         // Declares 114 bytes where 113 come out. All the real bytes fit the output, so this is a
         // data error and not a full buffer.
         s.blocks[0].uncompressed_error = 1;
     },
     XZ_DATA_ERROR},
    {"first chunk keeps a dictionary it never had",
     [](stream_spec& s) {
         s.blocks[0].content = {'p'};
         // Differs from what stored_chunks() would give for 'p' only in the control byte, 0x02 in
         // place of 0x01.
         s.blocks[0].lzma2 = {0x02, 0x00, 0x00, 'p', 0x00};
     },
     XZ_DATA_ERROR},
    {"undefined chunk control",
     [](stream_spec& s) {
         s.blocks[0].lzma2 = {0x03, 0x00, 0x00, 'p', 0x00};
     },
     XZ_DATA_ERROR},
    {"LZMA chunk without properties after a dictionary reset",
     [](stream_spec& s) {
         // The stored chunk resets the dictionary, but no chunk has yet set properties when
         // control 0x80 asks to keep them. The LZMA chunk claims one byte of output from five of
         // input.
         s.blocks[0].lzma2 = {0x01, 0x00, 0x00, 'p',  0x80, 0x00, 0x00, 0x00,
                              0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
     },
     XZ_DATA_ERROR},
    {"LZMA chunk with lc + lp above four",
     [](stream_spec& s) {
         // Properties are coded as (pb * 5 + lp) * 9 + lc, so 13 means lc = 4, lp = 1 and pb = 0.
         // Their sum of 5 breaks LZMA2's limit.
         s.blocks[0].lzma2 = {0xE0, 0x00, 0x00, 0x00, 0x04, 13, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
     },
     XZ_DATA_ERROR},
    {"LZMA chunk with undefined properties",
     [](stream_spec& s) {
         // The highest defined value is 224, for pb = 4, lp = 4 and lc = 8.
         s.blocks[0].lzma2 = {0xE0, 0x00, 0x00, 0x00, 0x04, 225,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
     },
     XZ_DATA_ERROR},
    {"LZMA chunk shorter than its range coder's start",
     [](stream_spec& s) {
         // The chunk holds two bytes, while the range coder needs five to start.
         s.blocks[0].lzma2 = {0xE0, 0x00, 0x00, 0x00, 0x01, 0x5D, 0x00, 0x00, 0x00};
     },
     XZ_DATA_ERROR},
    {"no end of LZMA2 data",
     [](stream_spec& s) {
         s.blocks[0].lzma2 = stored_chunks(s.blocks[0].content);
         // With the marker gone, the data is 122 bytes and build() adds two zero bytes of padding.
         // The first of them reads as an end marker, so what gives the stream away is the index:
         // it records 138 bytes where 139 were used.
         s.blocks[0].lzma2.pop_back();
     },
     XZ_DATA_ERROR},
    {"empty LZMA2 data",
     [](stream_spec& s) {
         s.blocks[0].content = {};
         s.blocks[0].lzma2 = {0x00};
     },
     XZ_STREAM_END},
    {"nonzero block padding", [](stream_spec& s) { s.blocks[0].block_padding = 0x01; },
     XZ_DATA_ERROR},
    {"several blocks", [](stream_spec& s) { s.blocks.resize(3, block_of(57, 'q')); },
     XZ_STREAM_END},
    {"index records out of order",
     [](stream_spec& s) {
         s.blocks.push_back(block_of(57, 'q'));
         // Swapping leaves the totals of both columns as they were, so comparing sums would not
         // notice; the records have to be matched in order.
         s.swap_first_records = true;
     },
     XZ_DATA_ERROR},
    {"index counts one block too many", [](stream_spec& s) { s.count_error = 1; }, XZ_DATA_ERROR},
    {"index unpadded size wrong", [](stream_spec& s) { s.unpadded_error = 1; }, XZ_DATA_ERROR},
    {"index uncompressed size wrong", [](stream_spec& s) { s.uncompressed_error = -1; },
     XZ_DATA_ERROR},
    {"nonzero index padding", [](stream_spec& s) { s.index_padding = 0x01; }, XZ_DATA_ERROR},
    {"backward size wrong", [](stream_spec& s) { s.backward_error = 1; }, XZ_DATA_ERROR},
};

TEST(XzContainer, EachRuleOnItsOwn) {
    for (const rule_case& c : rules) {
        SCOPED_TRACE(c.name);
        stream_spec s;
        c.change(s);
        const bytes stream = build(s);
        const bytes content = content_of(s);
        // The output has exactly the content's size, so a byte written past it would hit the guard
        // page.
        const outcome o = decode(stream, content.size());
        EXPECT_EQ(o.ret, c.expected);
        if (c.expected == XZ_STREAM_END) {
            EXPECT_TRUE(o.out == content);
            EXPECT_EQ(o.in_pos, stream.size());
        }
    }
}

// A real LZMA chunk from xz, altered so that its bytes still decode to the same output: only
// the chunk's own bounds and the range coder's final state tell. And the same chunk behind a
// stored chunk of sixteen zero bytes, which leaves its literal contexts and position bits as
// they were at the dictionary's start: there it must bring its own properties.
TEST(XzContainer, AnLzmaChunkEndsExactlyAndFollowsTheResetRules) {
    const fixture f = load_fixture("single_lzma_chunk");
    // The chunk starts behind the 12-byte stream header and the block header, whose first byte
    // gives its size in four-byte units less one.
    const size_t chunk = 12 + (f.stream.at(12) + 1u) * 4;
    ASSERT_GE(f.stream.at(chunk), 0xE0) << "not a chunk that resets everything";
    const size_t packed = (f.stream.at(chunk + 3) << 8 | f.stream.at(chunk + 4)) + 1u;
    // Six bytes of chunk header: control, two of uncompressed size, two of packed size and the
    // properties.
    const size_t data = chunk + 6;
    ASSERT_EQ(f.stream.at(data + packed), 0x00) << "more than one chunk";
    const bytes intact(f.stream.begin() + chunk, f.stream.begin() + data + packed + 1);

    struct variant {
        const char* name;
        std::function<void(bytes& lzma2, bytes& content)> change;
        xz_ret expected;
    };
    // Expects the LZMA chunk at the front of c, so it cannot be used after a stored chunk has been
    // inserted there.
    auto set_packed = [](bytes& c, size_t n) {
        c[3] = static_cast<uint8_t>((n - 1) >> 8);
        c[4] = static_cast<uint8_t>(n - 1);
    };
    // A stored chunk of zeros first; the LZMA chunk gets the given reset bits.
    auto behind_zeros = [](uint8_t reset) {
        return [reset](bytes& c, bytes& content) {
            // The low five bits of the control byte are the top bits of the uncompressed size and
            // must survive the new reset bits.
            c[0] = static_cast<uint8_t>((c[0] & 0x1F) | reset);
            // Only controls from 0xC0 up are followed by a properties byte; left in place, it
            // would be taken for the first packed byte.
            if (reset < 0xC0) {
                c.erase(c.begin() + 5); // no properties byte
            }
            const bytes zeros(16, 0x00);
            bytes stored = {0x01, 0x00, 0x0F};
            append(stored, zeros);
            c.insert(c.begin(), stored.begin(), stored.end());
            // The content gets the same zeros, so that the check and the index still fit and only
            // the reset rule decides.
            content.insert(content.begin(), zeros.begin(), zeros.end());
        };
    };
    const variant variants[] = {
        {"as xz made it", [](bytes&, bytes&) {}, XZ_STREAM_END},
        {"one byte more than the coder reads",
         [&](bytes& c, bytes&) {
             // Goes between the last packed byte and the end marker; the packed size then grows
             // with it, so the chunk stays well framed.
             c.insert(c.begin() + 6 + packed, 0x00);
             set_packed(c, packed + 1);
         },
         XZ_DATA_ERROR},
        {"one byte short",
         [&](bytes& c, bytes&) {
             c.erase(c.begin() + 6 + packed - 1);
             set_packed(c, packed - 1);
         },
         XZ_DATA_ERROR},
        {"last byte changed", [&](bytes& c, bytes&) { c[6 + packed - 1] ^= 0x01; }, XZ_DATA_ERROR},
        {"behind stored bytes, resetting everything again", behind_zeros(0xE0), XZ_STREAM_END},
        {"behind stored bytes, new properties and state", behind_zeros(0xC0), XZ_STREAM_END},
        {"behind stored bytes, state reset without properties", behind_zeros(0xA0), XZ_DATA_ERROR},
        {"behind stored bytes, no reset and no properties", behind_zeros(0x80), XZ_DATA_ERROR},
    };
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        stream_spec s;
        s.blocks[0].content = f.expected;
        s.blocks[0].lzma2 = intact;
        v.change(s.blocks[0].lzma2, s.blocks[0].content);
        const outcome o = decode(build(s), s.blocks[0].content.size());
        EXPECT_EQ(o.ret, v.expected);
        if (v.expected == XZ_STREAM_END) {
            EXPECT_TRUE(o.out == s.blocks[0].content);
        }
    }
}

TEST(XzContainer, DeclaredSizesLargerThanTheOutputAreABufferError) {
    stream_spec s;
    s.blocks[0].declare_uncompressed = true;
    // The declaration is true, 113 bytes, but there is room for only 112.
    EXPECT_EQ(decode(build(s), s.blocks[0].content.size() - 1).ret, XZ_BUF_ERROR);
}

TEST(XzContainer, NothingBehindTheStreamIsReadAndPositionsMoveOnlyOnSuccess) {
    const stream_spec s;
    const bytes stream = build(s);
    const bytes content = content_of(s);
    bytes in(7, 0xEE); // before the stream: skipped by in_pos
    append(in, stream);
    append(in, bytes(9, 0xFF)); // behind it: neither padding nor a second stream
    bytes out(5 + content.size(), 0xAA);

    // Must come before xz_crc32_init(), because it enters the CRC table's address in the rebase
    // table.
    heap().reset();
    xz_crc32_init();
    xz_dec* dec = xz_dec_init(XZ_SINGLE, 0);
    ASSERT_NE(dec, nullptr);
    xz_buf b{in.data(), 7, in.size(), out.data(), 5, out.size()};
    ASSERT_EQ(xz_dec_run(dec, &b), XZ_STREAM_END);
    // The input goes on for nine more bytes, so stopping here shows that the end was found from
    // the stream itself.
    EXPECT_EQ(b.in_pos, 7 + stream.size());
    EXPECT_EQ(b.out_pos, out.size());
    EXPECT_TRUE(bytes(out.begin(), out.begin() + 5) == bytes(5, 0xAA));
    EXPECT_TRUE(bytes(out.begin() + 5, out.end()) == content);

    in[7 + 20] ^= 0x01; // inside the block's data: its check fails
    // The same decoder runs again without a new init; only the buffer positions are set back.
    b = {in.data(), 7, in.size(), out.data(), 5, out.size()};
    EXPECT_EQ(xz_dec_run(dec, &b), XZ_DATA_ERROR);
    EXPECT_EQ(b.in_pos, 7u);
    EXPECT_EQ(b.out_pos, 5u);
    xz_dec_end(dec);
    EXPECT_EQ(heap().live, 0);
}

} // namespace
} // namespace pelko::testing
