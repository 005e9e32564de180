// Bounded randomized runs of the host checks: a fixed seed and a few seconds by default, so
// CI runs are repeatable and short; PELKO_FUZZ_SEED and PELKO_FUZZ_SECONDS vary or lengthen
// a run by hand.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace pelko::testing {

inline unsigned long setting(const char* name, unsigned long fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::strtoul(value, nullptr, 0) : fallback;
}

inline uint32_t run_seed(uint32_t fallback) {
    return static_cast<uint32_t>(setting("PELKO_FUZZ_SEED", fallback));
}

inline std::chrono::seconds run_budget(unsigned long fallback_seconds) {
    return std::chrono::seconds(setting("PELKO_FUZZ_SECONDS", fallback_seconds));
}

// A number from lo to hi, both included.
inline std::size_t pick(std::mt19937& random, std::size_t lo, std::size_t hi) {
    return std::uniform_int_distribution<std::size_t>(lo, hi)(random);
}

// Text with every byte outside printable ASCII (and the backslash) written as \xNN, for
// failure messages about generated inputs.
inline std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return out;
}

// Calls body(source, iteration) until the time budget is spent or body returns false, which
// fails the test with the seed and iteration that reproduce the case. Source is built from
// the seed (a random engine or a generator of inputs).
template <class Source, class Body>
void run_for_a_while(Body body, unsigned long seconds = 2, uint32_t seed = 0x5eed) {
    seed = run_seed(seed);
    Source source(seed);
    const auto until = std::chrono::steady_clock::now() + run_budget(seconds);
    unsigned long iteration = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (!body(source, iteration)) {
            ADD_FAILURE() << "seed " << seed << ", iteration " << iteration;
            return;
        }
        ++iteration;
    }
    EXPECT_GT(iteration, 0u);
}

} // namespace pelko::testing
