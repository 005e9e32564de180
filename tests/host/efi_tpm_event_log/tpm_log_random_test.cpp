// Random TPM event logs and final-events tables, laid out from the record layouts and then
// often corrupted. Each sits in a heap block of exactly its size, so AddressSanitizer sees
// any read past it; the sizes found must lie within the bytes given, and for a log left
// intact they must be the sizes the generator laid out.
#include "random_run.h"
#include "tcg_event_log.h"
#include "tpm_event_size.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace pelko::testing;
using pelko::efi::final_events_size;
using pelko::efi::readable_bytes;
using pelko::efi::tpm_log_format_tcg_1_2;
using pelko::efi::tpm_log_format_tcg_2;
using pelko::efi::tpm_log_size;

uint32_t pick(std::mt19937& random, uint32_t lo, uint32_t hi) {
    return std::uniform_int_distribution<uint32_t>(lo, hi)(random);
}

bool chance(std::mt19937& random, unsigned percent) {
    return pick(random, 0, 99) < percent;
}

std::vector<uint8_t> random_bytes(std::mt19937& random, std::size_t n) {
    std::vector<uint8_t> b(n);
    for (uint8_t& x : b) {
        x = static_cast<uint8_t>(random());
    }
    return b;
}

// A header's algorithms, some listed twice (the first listing's size counts), and an event's
// digests for them in a random order.
std::vector<tcg_algorithm> random_algorithms(std::mt19937& random) {
    static const uint16_t ids[] = {tpm_alg_sha1, tpm_alg_sha256, tpm_alg_sha384, 0x0012, 0x0d0d};
    std::vector<tcg_algorithm> list(pick(random, 1, 4));
    for (tcg_algorithm& a : list) {
        a = {ids[pick(random, 0, std::size(ids) - 1)], static_cast<uint16_t>(pick(random, 0, 64))};
    }
    return list;
}

uint16_t listed_size(const std::vector<tcg_algorithm>& list, uint16_t id) {
    return std::find_if(list.begin(), list.end(), [id](auto& a) { return a.id == id; })
        ->digest_size;
}

std::vector<tcg_digest> random_digests(std::mt19937& random,
                                       const std::vector<tcg_algorithm>& list) {
    std::vector<tcg_digest> digests;
    for (const tcg_algorithm& a : list) {
        digests.push_back({a.id, random_bytes(random, listed_size(list, a.id))});
    }
    std::shuffle(digests.begin(), digests.end(), random);
    return digests;
}

// Events that size: a type other than 0, or some data.
std::size_t add_agile_event(std::mt19937& random, tcg_log& log,
                            const std::vector<tcg_algorithm>& list) {
    const uint32_t data_size = pick(random, 0, 40);
    const uint32_t type = data_size != 0 && chance(random, 20) ? 0 : pick(random, 1, 0xffff);
    return log.add_pcr_event2(pick(random, 0, 23), type, random_digests(random, list),
                              random_bytes(random, data_size));
}

struct generated {
    uint8_t format;
    tcg_log log;
    std::ptrdiff_t last_entry = 0; // from the log's first byte; see last_entry_zero
    bool last_entry_zero = false;
    uint32_t log_size = 0;
    std::vector<uint8_t> final_table;
    uint32_t final_size = 0;
};

// Where the header event keeps its number of algorithms.
constexpr std::size_t algorithm_count_at = 56;

generated well_formed(std::mt19937& random) {
    generated g;
    g.format = chance(random, 25) ? tpm_log_format_tcg_1_2 : tpm_log_format_tcg_2;
    const unsigned events = pick(random, 0, 6);
    if (g.format == tpm_log_format_tcg_1_2) {
        for (unsigned i = 0; i <= events; ++i) {
            g.last_entry = static_cast<std::ptrdiff_t>(g.log.add_pcr_event(
                pick(random, 0, 23), pick(random, 0, 0xffff), random_bytes(random, 20),
                random_bytes(random, pick(random, 0, 40))));
        }
        g.log_size = static_cast<uint32_t>(g.log.size());
        return g;
    }

    const std::vector<tcg_algorithm> list = random_algorithms(random);
    g.log.add_spec_id_header(list, random_bytes(random, pick(random, 0, 8)));
    for (unsigned i = 0; i < events; ++i) {
        g.last_entry = static_cast<std::ptrdiff_t>(add_agile_event(random, g.log, list));
    }
    // The header alone sizes as nothing: its digest field holds no count.
    g.log_size = events == 0 ? 0 : static_cast<uint32_t>(g.log.size());

    if (chance(random, 80)) {
        tcg_log finals;
        const unsigned present = pick(random, 0, 5);
        // A count above the events present walks on into bytes that do not size.
        const unsigned counted = pick(random, 0, present + 2);
        for (unsigned i = 0; i < present; ++i) {
            const std::size_t before = finals.size();
            add_agile_event(random, finals, list);
            if (i < counted) {
                g.final_size += static_cast<uint32_t>(finals.size() - before);
            }
        }
        g.final_table = final_events_table(counted, finals.bytes());
    }
    if (chance(random, 10)) {
        g.last_entry_zero = true;
        g.log_size = 0;
    }
    return g;
}

// One corruption: a byte changed, a 32-bit field overwritten with a telling value, a cut,
// a last entry moved anywhere near the log, or a header that claims more algorithms than its
// EventSize holds, with a last entry whose digest count agrees.
void corrupt(std::mt19937& random, generated& g) {
    static const uint32_t telling[] = {0,          1,          2,          3,         0x1c,
                                       0x7fffffff, 0x80000000, 0xfffffff0, 0xffffffff};
    std::vector<uint8_t>& target =
        g.final_table.empty() || chance(random, 60) ? g.log.bytes() : g.final_table;
    switch (pick(random, 0, 4)) {
    case 0:
        if (!target.empty()) {
            target[pick(random, 0, static_cast<uint32_t>(target.size() - 1))] ^=
                static_cast<uint8_t>(pick(random, 1, 255));
        }
        break;
    case 1:
        if (target.size() >= 4) {
            const uint32_t value = chance(random, 70)
                                       ? telling[pick(random, 0, std::size(telling) - 1)]
                                       : static_cast<uint32_t>(random());
            store_u32(target, pick(random, 0, static_cast<uint32_t>(target.size() - 4)), value);
        }
        break;
    case 2:
        target.resize(pick(random, 0, static_cast<uint32_t>(target.size())));
        break;
    case 3:
        g.last_entry = static_cast<std::ptrdiff_t>(pick(random, 0, g.log.size() + 128)) - 64;
        break;
    default:
        if (g.format == tpm_log_format_tcg_2 && g.last_entry > 0 &&
            g.log.size() >=
                std::max(algorithm_count_at + 4, static_cast<std::size_t>(g.last_entry) + 12)) {
            const uint32_t claimed =
                chance(random, 50) ? pick(random, 1, 64) : telling[pick(random, 0, 8)];
            store_u32(g.log.bytes(), algorithm_count_at, claimed);
            store_u32(g.log.bytes(), static_cast<std::size_t>(g.last_entry) + 8, claimed);
        }
        break;
    }
}

std::unique_ptr<uint8_t[]> exact_copy(const std::vector<uint8_t>& bytes) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), copy.get());
    return copy;
}

TEST(TpmLogRandom, SizesStayWithinTheBytesGivenAndMatchIntactLogs) {
    run_for_a_while<std::mt19937>([](std::mt19937& random, unsigned long) {
        generated g = well_formed(random);
        const bool intact = chance(random, 40);
        if (!intact) {
            for (unsigned n = pick(random, 1, 3); n > 0; --n) {
                corrupt(random, g);
            }
        }
        const std::unique_ptr<uint8_t[]> log = exact_copy(g.log.bytes());
        const std::unique_ptr<uint8_t[]> table = exact_copy(g.final_table);
        const readable_bytes log_bytes{reinterpret_cast<uintptr_t>(log.get()), g.log.size()};
        const readable_bytes table_bytes{reinterpret_cast<uintptr_t>(table.get()),
                                         g.final_table.size()};

        uint32_t log_size = 0;
        const uintptr_t last = g.last_entry_zero ? 0 : log_bytes.first + g.last_entry;
        const bool sized = tpm_log_size(log_bytes, last, g.format, &log_size);
        if (sized && log_size > log_bytes.count) {
            ADD_FAILURE() << "log size " << log_size << " past the " << log_bytes.count
                          << " bytes given";
            return false;
        }
        const uint32_t final_size =
            g.final_table.empty() ? 0 : final_events_size(table_bytes, log_bytes);
        if (final_size != 0 && final_size > table_bytes.count - 16) {
            ADD_FAILURE() << "final events " << final_size << " past the table";
            return false;
        }
        if (intact && (!sized || log_size != g.log_size || final_size != g.final_size)) {
            ADD_FAILURE() << "intact log: sized " << sized << ", log size " << log_size
                          << " (laid out " << g.log_size << "), final events " << final_size
                          << " (laid out " << g.final_size << ")";
            return false;
        }
        return true;
    });
}

} // namespace
