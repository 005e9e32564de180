// Streams encoded here by liblzma with settings drawn at random (literal context and position
// bits, dictionary size, the branch converter and its start offset, check, block and chunk
// boundaries) over text, noise and ARM code decode to their input byte for byte.
#include "test_environment.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <fstream>
#include <iterator>
#include <random>

namespace pelko::testing {
namespace {

// A file that cannot be opened gives an empty result, not an error, so the test checks the size
// before using it.
bytes arm_code() {
    std::ifstream f(PELKO_XZ_ARM_CODE, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The code must be longer than the largest piece, 40000 bytes. With fewer bytes the subtraction
// below reaches zero or wraps, and the modulus or the copied range is invalid.
bytes make_input(std::mt19937& rng, const bytes& code) {
    const size_t size = std::uniform_int_distribution<size_t>(0, 300000)(rng);
    bytes in;
    while (in.size() < size) {
        const size_t piece = std::uniform_int_distribution<size_t>(1, 40000)(rng);
        switch (rng() % 3) {
        case 0: // ARM code from a random place
        {
            const size_t at = rng() % (code.size() - piece);
            in.insert(in.end(), code.begin() + at, code.begin() + at + piece);
            break;
        }
        case 1: // noise
            for (size_t i = 0; i < piece; ++i) {
                in.push_back(static_cast<uint8_t>(rng()));
            }
            break;
        default: // few symbols, many repeats
            for (size_t i = 0; i < piece; ++i) {
                in.push_back(static_cast<uint8_t>('a' + rng() % 4));
            }
        }
    }
    // The last piece usually overshoots, so the excess is cut here. A drawn size of 0 skips the
    // loop and gives an empty input.
    in.resize(size);
    return in;
}

// A zero in block_size or flush_every turns that kind of boundary off.
struct settings {
    lzma_options_lzma lzma;
    lzma_options_bcj bcj;
    bool branch_filter;
    lzma_check check;
    size_t block_size;  // a new block after this many bytes (full flush)
    size_t flush_every; // an LZMA2 chunk ends after this many bytes (sync flush)
};

settings draw(std::mt19937& rng) {
    settings s{};
    // The preset fills every encoder field, so it has to run before the overrides below.
    lzma_lzma_preset(&s.lzma, rng() % 10);
    s.lzma.lc = rng() % 5;
    // LZMA2 allows lc + lp to be at most 4: with lc 3, lp is 0 or 1; with lc 4, it is 0.
    s.lzma.lp = rng() % (5 - s.lzma.lc);
    s.lzma.pb = rng() % 5;
    // Powers of two from 4 KiB (shift 0) to 8 MiB (shift 11).
    s.lzma.dict_size = 4096u << (rng() % 12);
    s.branch_filter = rng() % 2;
    // The ARM converter works on 4-byte instructions, so its start offset must be a multiple of 4.
    s.bcj.start_offset = (rng() % 3 == 0) ? 0 : static_cast<uint32_t>(rng()) & ~3u;
    s.check = rng() % 2 ? LZMA_CHECK_CRC32 : LZMA_CHECK_NONE;
    s.block_size = rng() % 2 ? 0 : std::uniform_int_distribution<size_t>(1, 100000)(rng);
    // liblzma's branch converters cannot end a chunk early.
    s.flush_every =
        s.branch_filter || rng() % 2 ? 0 : std::uniform_int_distribution<size_t>(1, 50000)(rng);
    return s;
}

// The filter chain points into s instead of copying it. LZMA2 has to be the last filter, and the
// LZMA_VLI_UNKNOWN entry ends the chain.
bytes encode(const settings& s, const bytes& in) {
    lzma_filter filters[3];
    size_t n = 0;
    if (s.branch_filter) {
        filters[n++] = {LZMA_FILTER_ARM, const_cast<lzma_options_bcj*>(&s.bcj)};
    }
    filters[n++] = {LZMA_FILTER_LZMA2, const_cast<lzma_options_lzma*>(&s.lzma)};
    filters[n] = {LZMA_VLI_UNKNOWN, nullptr};

    lzma_stream strm = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_stream_encoder(&strm, filters, s.check), LZMA_OK);
    bytes out(in.size() + in.size() / 2 + 65536);
    strm.next_out = out.data();
    strm.avail_out = out.size();
    size_t at = 0;
    size_t since_block = 0;
    size_t since_flush = 0;
    while (at < in.size()) {
        size_t step = in.size() - at;
        lzma_action action = LZMA_RUN;
        // since_block stays below block_size, so step is at least 1. An input of 250 with blocks
        // of 100 goes in as 100, 100 and 50, the last without a flush.
        if (s.block_size != 0 && s.block_size - since_block <= step) {
            step = s.block_size - since_block;
            action = LZMA_FULL_FLUSH;
        }
        // The strict comparison lets the block end win a tie, as a full flush ends the chunk too.
        // Blocks of 100 with flushes every 30 give steps of 30, 30, 30 and 10.
        if (s.flush_every != 0 && s.flush_every - since_flush < step) {
            step = s.flush_every - since_flush;
            action = LZMA_SYNC_FLUSH;
        }
        strm.next_in = in.data() + at;
        strm.avail_in = step;
        lzma_ret r;
        // A plain run is over once its input is consumed. A flush must be repeated with the same
        // action until LZMA_STREAM_END, since LZMA_OK means output is still pending.
        do {
            r = lzma_code(&strm, action);
        } while (r == LZMA_OK && (strm.avail_in != 0 || action != LZMA_RUN));
        EXPECT_TRUE(r == LZMA_OK || r == LZMA_STREAM_END) << r;
        at += step;
        since_block = action == LZMA_FULL_FLUSH ? 0 : since_block + step;
        // Either flush restarts the chunk count, while a sync flush leaves the block count
        // running.
        since_flush = action == LZMA_RUN ? since_flush + step : 0;
    }
    strm.avail_in = 0;
    // Finishing writes the index and footer; for an empty input this is the only encoding call.
    while (lzma_code(&strm, LZMA_FINISH) == LZMA_OK) {
    }
    out.resize(strm.total_out);
    lzma_end(&strm);
    return out;
}

TEST(XzRandomStreams, DecodeToTheirInput) {
    const bytes code = arm_code();
    ASSERT_GT(code.size(), 100000u);
    // The fixed seed repeats the same cases on each run with the same standard library. The cases
    // share one generator, so an added or removed draw changes all later ones.
    std::mt19937 rng(20261226);
    for (int i = 0; i < 60; ++i) {
        const settings s = draw(rng);
        const bytes in = make_input(rng, code);
        SCOPED_TRACE("case " + std::to_string(i) + ": " + std::to_string(in.size()) +
                     " bytes, lc " + std::to_string(s.lzma.lc) + " lp " +
                     std::to_string(s.lzma.lp) + " pb " + std::to_string(s.lzma.pb) + " dict " +
                     std::to_string(s.lzma.dict_size) + " arm " + std::to_string(s.branch_filter) +
                     " start " + std::to_string(s.bcj.start_offset) + " block " +
                     std::to_string(s.block_size) + " flush " + std::to_string(s.flush_every));
        const bytes stream = encode(s, in);
        const outcome o = decode(stream, in.size());
        ASSERT_EQ(o.ret, XZ_STREAM_END);
        ASSERT_TRUE(o.out == in);
    }
}

} // namespace
} // namespace pelko::testing
