// Decodes payload-like streams with our decoder and with liblzma's single-call decoder,
// checks that both give the same bytes, and times the two in interleaved pairs: each pair
// decodes the stream once with each (the order alternating from pair to pair) into the same
// output buffer, so a slower or busier stretch of a shared machine hits both sides of a pair
// alike. It reports, per stream, the median of the pairs' time ratios with its spread and
// each decoder's median speed in MB/s (10^6 bytes of output per second).
// Usage: decoder_bench [--pairs N] STREAM.xz...
#include "arena_boot_heap.h"
#include "xz/xz.h"

#include <lzma.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct stream_file {
    std::string name;
    std::vector<uint8_t> bytes;
};

bool pelko_decode(const stream_file& s, uint8_t* out, size_t out_size, size_t& produced) {
    xz_crc32_init();
    xz_dec* dec = xz_dec_init(XZ_SINGLE, 0);
    if (dec == nullptr) {
        return false;
    }
    xz_buf b{s.bytes.data(), 0, s.bytes.size(), out, 0, out_size};
    const xz_ret r = xz_dec_run(dec, &b);
    xz_dec_end(dec);
    produced = b.out_pos;
    return r == XZ_STREAM_END;
}

bool liblzma_decode(const stream_file& s, uint8_t* out, size_t out_size, size_t& produced) {
    uint64_t memlimit = UINT64_MAX;
    size_t in_pos = 0;
    produced = 0;
    return lzma_stream_buffer_decode(&memlimit, 0, nullptr, s.bytes.data(), &in_pos, s.bytes.size(),
                                     out, &produced, out_size) == LZMA_OK;
}

using decoder = bool (*)(const stream_file&, uint8_t*, size_t, size_t&);

// Seconds for one decode, or a negative value when it fails or gives another size.
double timed(decoder decode, const stream_file& s, std::vector<uint8_t>& out) {
    size_t produced = 0;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = decode(s, out.data(), out.size(), produced);
    const auto end = std::chrono::steady_clock::now();
    if (!ok || produced != out.size()) {
        return -1;
    }
    return std::chrono::duration<double>(end - start).count();
}

// The value below which the given fraction of the sorted values lies, between neighbours.
double quantile(std::vector<double> v, double fraction) {
    std::sort(v.begin(), v.end());
    const double at = fraction * static_cast<double>(v.size() - 1);
    const size_t low = static_cast<size_t>(at);
    const size_t high = std::min(low + 1, v.size() - 1);
    return v[low] + (v[high] - v[low]) * (at - static_cast<double>(low));
}

bool read_stream(const char* path, stream_file& s) {
    std::ifstream f(path, std::ios::binary);
    if (!f) {
        return false;
    }
    s.name = path;
    s.bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !s.bytes.empty();
}

// Decodes with both, compares, then times `pairs` pairs. False when the decoders disagree.
bool measure(const stream_file& s, int pairs) {
    // The decoded size comes from liblzma; then both must give the same bytes.
    std::vector<uint8_t> out(size_t{1} << 30);
    size_t decoded = 0;
    if (!liblzma_decode(s, out.data(), out.size(), decoded)) {
        std::fprintf(stderr, "%s: liblzma cannot decode this stream\n", s.name.c_str());
        return false;
    }
    out.resize(decoded);
    const std::vector<uint8_t> reference = out;
    std::fill(out.begin(), out.end(), uint8_t{0});
    size_t produced = 0;
    if (!pelko_decode(s, out.data(), out.size(), produced) || produced != decoded ||
        out != reference) {
        std::fprintf(stderr, "%s: our decoder does not give liblzma's bytes\n", s.name.c_str());
        return false;
    }

    std::vector<double> ratios, ours_speed, theirs_speed;
    for (int pair = 0; pair < pairs; ++pair) {
        double ours;
        double theirs;
        if (pair % 2 == 0) {
            ours = timed(pelko_decode, s, out);
            theirs = timed(liblzma_decode, s, out);
        } else {
            theirs = timed(liblzma_decode, s, out);
            ours = timed(pelko_decode, s, out);
        }
        if (ours <= 0 || theirs <= 0) {
            std::fprintf(stderr, "%s: a timed decode failed\n", s.name.c_str());
            return false;
        }
        ratios.push_back(ours / theirs);
        ours_speed.push_back(static_cast<double>(decoded) / ours / 1e6);
        theirs_speed.push_back(static_cast<double>(decoded) / theirs / 1e6);
    }
    std::printf("%s: %zu bytes, decoded %zu bytes, %d pairs\n", s.name.c_str(), s.bytes.size(),
                decoded, pairs);
    std::printf("  speed, median:          pelko_xz %.1f MB/s, liblzma %.1f MB/s\n",
                quantile(ours_speed, 0.5), quantile(theirs_speed, 0.5));
    std::printf("  time pelko_xz/liblzma:  median %.3f, quartiles %.3f-%.3f, range %.3f-%.3f\n",
                quantile(ratios, 0.5), quantile(ratios, 0.25), quantile(ratios, 0.75),
                quantile(ratios, 0), quantile(ratios, 1));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    int pairs = 21;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--pairs") == 0) {
        pairs = std::atoi(argv[2]);
        first = 3;
    }
    if (first >= argc || pairs < 1) {
        std::fprintf(stderr, "usage: %s [--pairs N] STREAM.xz...\n", argv[0]);
        return 2;
    }
    pelko::testing::use_own_crc32_table();
    bool all_ok = true;
    for (int i = first; i < argc; ++i) {
        stream_file s;
        if (!read_stream(argv[i], s)) {
            std::fprintf(stderr, "%s: cannot read the stream\n", argv[i]);
            return 1;
        }
        all_ok = measure(s, pairs) && all_ok;
    }
    return all_ok ? 0 : 1;
}
