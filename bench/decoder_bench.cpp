// Decodes one payload-like stream with our decoder and with liblzma's single-call decoder,
// checks that both give the same bytes, and reports MB/s for each and the time ratio.
// Usage: decoder_bench STREAM.xz [benchmark options]
#include "arena_boot_heap.h"
#include "xz/xz.h"

#include <benchmark/benchmark.h>
#include <lzma.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> stream;
size_t decoded_size = 0;

bool pelko_decode(uint8_t* out, size_t out_size, size_t& produced) {
    xz_crc32_init();
    xz_dec* dec = xz_dec_init(XZ_SINGLE, 0);
    if (dec == nullptr) {
        return false;
    }
    xz_buf b{stream.data(), 0, stream.size(), out, 0, out_size};
    const xz_ret r = xz_dec_run(dec, &b);
    xz_dec_end(dec);
    produced = b.out_pos;
    return r == XZ_STREAM_END;
}

bool liblzma_decode(uint8_t* out, size_t out_size, size_t& produced) {
    uint64_t memlimit = UINT64_MAX;
    size_t in_pos = 0;
    produced = 0;
    return lzma_stream_buffer_decode(&memlimit, 0, nullptr, stream.data(), &in_pos, stream.size(),
                                     out, &produced, out_size) == LZMA_OK;
}

template <bool (*Decode)(uint8_t*, size_t, size_t&)>
void run(benchmark::State& state) {
    std::vector<uint8_t> out(decoded_size);
    for (auto _ : state) {
        size_t produced;
        if (!Decode(out.data(), out.size(), produced) || produced != decoded_size) {
            state.SkipWithError("decoding failed");
            return;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * decoded_size));
}

// Keeps each benchmark's mean time per decode over all its repetitions, for the ratio
// printed at the end.
class ratio_reporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && !r.error_occurred && r.iterations > 0) {
                totals& t = measured[r.run_name.function_name];
                t.seconds += r.real_accumulated_time;
                t.decodes += r.iterations;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    double seconds_per_decode(const std::string& name) {
        const totals& t = measured[name];
        return t.decodes == 0 ? 0 : t.seconds / static_cast<double>(t.decodes);
    }

  private:
    struct totals {
        double seconds = 0;
        int64_t decodes = 0;
    };
    std::map<std::string, totals> measured;
};

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s STREAM.xz [benchmark options]\n", argv[0]);
        return 2;
    }
    std::ifstream f(argv[1], std::ios::binary);
    stream.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    pelko::testing::use_own_crc32_table();

    // The decoded size comes from liblzma; then both must give the same bytes.
    std::vector<uint8_t> reference(1u << 30);
    std::vector<uint8_t> ours;
    size_t produced = 0;
    if (stream.empty() || !liblzma_decode(reference.data(), reference.size(), produced)) {
        std::fprintf(stderr, "%s: liblzma cannot decode this stream\n", argv[1]);
        return 1;
    }
    decoded_size = produced;
    reference.resize(decoded_size);
    ours.resize(decoded_size);
    if (!pelko_decode(ours.data(), ours.size(), produced) || produced != decoded_size ||
        ours != reference) {
        std::fprintf(stderr, "%s: our decoder does not give liblzma's bytes\n", argv[1]);
        return 1;
    }
    std::printf("stream %zu bytes, decoded %zu bytes\n", stream.size(), decoded_size);
    reference = {};
    ours = {};

    benchmark::RegisterBenchmark("pelko_xz", run<pelko_decode>)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("liblzma", run<liblzma_decode>)->Unit(benchmark::kMillisecond);
    int bench_argc = argc - 1;
    argv[1] = argv[0];
    benchmark::Initialize(&bench_argc, argv + 1);
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double ours_s = reporter.seconds_per_decode("pelko_xz");
    const double theirs_s = reporter.seconds_per_decode("liblzma");
    if (ours_s > 0 && theirs_s > 0) {
        std::printf("pelko_xz %.1f MB/s, liblzma %.1f MB/s, time ratio pelko_xz/liblzma %.3f\n",
                    decoded_size / ours_s / 1e6, decoded_size / theirs_s / 1e6, ours_s / theirs_s);
    }
    return 0;
}
