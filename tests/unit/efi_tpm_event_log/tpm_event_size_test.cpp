// Sizing the records of a firmware's TPM event log: well-formed logs give the sizes of their
// records, corrupt ones a size of 0 or no size, and no sizing reads past the bytes it is
// told it may read.
#include "tcg_event_log.h"
#include "tpm_event_size.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pelko::testing;
using pelko::efi::final_events_size;
using pelko::efi::pcr_event2_size;
using pelko::efi::pcr_event_size;
using pelko::efi::readable_bytes;
using pelko::efi::tpm_log_format_tcg_1_2;
using pelko::efi::tpm_log_format_tcg_2;
using pelko::efi::tpm_log_size;

// Offsets in the header event: its EventSize, and in its data the number of algorithms and
// the first {algorithmId, digestSize} pair.
constexpr std::size_t header_data_size_at = 28;
// The data starts after the PCR index, the type, a 20-byte digest and EventSize: 4 + 4 + 20 + 4.
constexpr std::size_t header_signature_at = 32;
// The 16-byte signature, the 4-byte platformClass and four version bytes come first: 32 + 16 + 4 +
// 4.
constexpr std::size_t header_algorithm_count_at = 56;
constexpr std::size_t header_first_algorithm_at = 60;
// And in a crypto-agile event: its type and its digest count.
constexpr std::size_t event2_type_at = 4;
// After the 4-byte PCR index and the 4-byte type.
constexpr std::size_t event2_count_at = 8;

// Moves the start and shortens the count together, so the range still ends where the vector does.
// from must not exceed the size, or the subtraction wraps. The range holds a plain address: it
// goes stale once the vector reallocates or is destroyed.
readable_bytes all_of(const std::vector<uint8_t>& bytes, std::size_t from = 0) {
    return {reinterpret_cast<uintptr_t>(bytes.data()) + from, bytes.size() - from};
}

// 12 bytes of fields, SHA-1 and SHA-256 digests with their algorithm ids, EventSize, data.
constexpr uint32_t agile_event_size(uint32_t data_size) {
    // The 12 bytes are PCR index, type and digest count. An event without data comes to 12 + 22 +
    // 34 + 4 = 72 bytes.
    return 12 + (2 + sha1_digest_size) + (2 + sha256_digest_size) + 4 + data_size;
}

// The header event listing SHA-1 and SHA-256: 32 bytes, then the signature, platformClass,
// four version bytes, the count, two pairs and the vendor-information size.
constexpr uint32_t spec_id_header_size = 32 + 28 + 2 * 4 + 1;

// A crypto-agile log: the header, then the event under test (whose offset is event_at).
struct agile_log {
    tcg_log log;
    // An offset, not a pointer, so it stays right when a change to the log reallocates its bytes.
    std::size_t event_at = 0;
};

// The event starts at 69, right after the header, and takes 72 + 7 = 79 bytes by default. Its data
// is the last thing in the log, so removing bytes from the end cuts into the event and leaves the
// header whole.
agile_log header_and_event(uint32_t data_size = 7) {
    agile_log l;
    l.log.add_spec_id_header(sha1_sha256);
    l.event_at = l.log.add_pcr_event2(8, ev_efi_action, sha1_sha256_digests(0x11),
                                      std::vector<uint8_t>(data_size, 0xee));
    return l;
}

struct event2_case {
    const char* name;
    // Applied to a fresh default log. A change that replaces the log must set event_at again.
    std::function<void(agile_log&)> change;
    uint32_t size;
};

void PrintTo(const event2_case& c, std::ostream* os) {
    *os << c.name;
}

class CryptoAgileEventSize : public ::testing::TestWithParam<event2_case> {};

// The event is given as the range from its start to the end of the log, and the header as a
// separate range over the whole log. They are separate because final events lie in a table of
// their own but take their digest sizes from the main log's header.
TEST_P(CryptoAgileEventSize, IsTheEventsExtentOrZero) {
    agile_log l = header_and_event();
    GetParam().change(l);
    const std::vector<uint8_t>& b = l.log.bytes();
    EXPECT_EQ(pcr_event2_size(all_of(b, l.event_at), all_of(b)), GetParam().size);
}

// Overwrites four bytes in place; the log's length and the other offsets stay as they were.
void patch_u32(agile_log& l, std::size_t at, uint32_t v) {
    store_u32(l.log.bytes(), at, v);
}

// Several cases sit on an edge of the header's own size, normally 37 bytes of data: 28 up to the
// first pair, 8 for two pairs, 1 for the vendor size. A size of 36 still holds both pairs and is
// accepted, 35 is not; 27 ends inside the count; seven algorithms would need 56. The two cut
// events end at byte 20, inside the SHA-1 digest, and at byte 10, inside the digest count.
INSTANTIATE_TEST_SUITE_P(
    Cases, CryptoAgileEventSize,
    ::testing::Values(
        event2_case{"sha1_and_sha256", [](agile_log&) {}, agile_event_size(7)},
        event2_case{"digests_in_the_other_order",
                    [](agile_log& l) {
                        l.log = tcg_log();
                        l.log.add_spec_id_header(sha1_sha256);
                        auto d = sha1_sha256_digests(1);
                        // The header still lists SHA-1 first. The event has to size the same, so
                        // digest sizes must be looked up by algorithm id and not by position.
                        std::swap(d[0], d[1]);
                        l.event_at = l.log.add_pcr_event2(0, ev_separator, d, {1, 2, 3});
                    },
                    agile_event_size(3)},
        event2_case{"no_data_but_a_type", [](agile_log& l) { l = header_and_event(0); },
                    agile_event_size(0)},
        event2_case{"type_zero_with_data",
                    [](agile_log& l) { patch_u32(l, l.event_at + event2_type_at, 0); },
                    agile_event_size(7)},
        event2_case{"type_and_data_size_zero",
                    [](agile_log& l) {
                        // Either field alone may be 0, as the two cases before this one show; it
                        // takes both together to make the event count as unsizable.
                        l = header_and_event(0);
                        patch_u32(l, l.event_at + event2_type_at, 0);
                    },
                    0},
        event2_case{"digest_count_below_the_headers",
                    [](agile_log& l) { patch_u32(l, l.event_at + event2_count_at, 1); }, 0},
        event2_case{"digest_count_above_the_headers",
                    [](agile_log& l) { patch_u32(l, l.event_at + event2_count_at, 3); }, 0},
        event2_case{"algorithm_the_header_does_not_list",
                    [](agile_log& l) { store_u16(l.log.bytes(), l.event_at + 12, tpm_alg_sha384); },
                    0},
        event2_case{"header_is_no_spec_id_event",
                    [](agile_log& l) { l.log.bytes()[header_signature_at + 8] = 'X'; }, 0},
        event2_case{"signature_without_its_nul",
                    [](agile_log& l) { l.log.bytes()[header_signature_at + 15] = '!'; }, 0},
        event2_case{"header_in_another_pcr", [](agile_log& l) { patch_u32(l, 0, 1); }, 0},
        event2_case{"header_of_another_type", [](agile_log& l) { patch_u32(l, 4, ev_separator); },
                    0},
        event2_case{"header_with_a_digest", [](agile_log& l) { l.log.bytes()[8 + 19] = 1; }, 0},
        event2_case{"header_without_algorithms",
                    [](agile_log& l) { patch_u32(l, header_algorithm_count_at, 0); }, 0},
        // The header's own EventSize bounds its list: a count whose pairs run past it, or a
        // size that ends before the count, is no header.
        event2_case{"algorithm_list_past_the_headers_size",
                    [](agile_log& l) { patch_u32(l, header_algorithm_count_at, 7); }, 0},
        event2_case{"algorithm_list_ending_at_the_headers_size",
                    [](agile_log& l) { patch_u32(l, header_data_size_at, 28 + 2 * 4); },
                    agile_event_size(7)},
        event2_case{"algorithm_list_one_byte_past_the_headers_size",
                    [](agile_log& l) { patch_u32(l, header_data_size_at, 28 + 2 * 4 - 1); }, 0},
        event2_case{"header_size_ending_before_the_count",
                    [](agile_log& l) { patch_u32(l, header_data_size_at, 27); }, 0},
        event2_case{"header_size_past_the_log",
                    [](agile_log& l) { patch_u32(l, header_data_size_at, 0x10000); }, 0},
        event2_case{"first_of_two_listings_of_an_algorithm_counts",
                    [](agile_log& l) {
                        l.log = tcg_log();
                        // The same algorithm is listed with 20 and then 32 bytes. Taking the first
                        // for both digests gives 12 + 2 * 22 + 4 + 7 = 67, exactly the event's
                        // length; with 32 bytes each the event would need 91.
                        l.log.add_spec_id_header({{tpm_alg_sha1, 20}, {tpm_alg_sha1, 32}});
                        const std::vector<uint8_t> digest(20, 5);
                        l.event_at = l.log.add_pcr_event2(
                            0, ev_separator, {{tpm_alg_sha1, digest}, {tpm_alg_sha1, digest}},
                            std::vector<uint8_t>(7, 0));
                    },
                    12 + 2 * (2 + 20) + 4 + 7},
        event2_case{"event_data_one_byte_short", [](agile_log& l) { l.log.bytes().pop_back(); }, 0},
        event2_case{"event_cut_inside_a_digest",
                    [](agile_log& l) { l.log.bytes().resize(l.event_at + 20); }, 0},
        event2_case{"event_cut_before_its_count",
                    [](agile_log& l) { l.log.bytes().resize(l.event_at + 10); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// In the firmware the readable bytes reach the top of the address space: an event whose
// size runs past it (wraps) is not sized, and nothing past its EventSize field is read.
TEST(CryptoAgileEventSize, ThatWrapsTheAddressSpaceIsNotSized) {
    agile_log l = header_and_event(0);
    std::vector<uint8_t>& b = l.log.bytes();
    // With no data, EventSize is the last field of the log. Added to the 72 bytes before it,
    // 0xfffffff0 comes to 2^32 + 56, so a 32-bit sum would wrap to a plausible 56.
    store_u32(b, b.size() - 4, 0xfffffff0u);
    const auto event = reinterpret_cast<uintptr_t>(b.data() + l.event_at);
    // The count runs from the low 32 bits of the event's address up to 4 GiB, as on a 32-bit
    // machine, though the test's memory ends with the vector.
    const readable_bytes to_top{event, (uint64_t{1} << 32) - uint32_t(event)};
    EXPECT_EQ(pcr_event2_size(to_top, all_of(b)), 0u);
}

// The empty digest argument still takes up a 20-byte field, so the event is 32 + 4 = 36 bytes
// long.
TEST(FormatOneEventSize, IsItsHeaderAndData) {
    tcg_log log;
    log.add_pcr_event(0, ev_separator, {}, {0, 0, 0, 0});
    EXPECT_EQ(pcr_event_size(all_of(log.bytes())), 36u);
    log.bytes().pop_back();
    EXPECT_EQ(pcr_event_size(all_of(log.bytes())), 0u) << "data past the readable bytes";
    // One byte less than the fixed fields, which cuts EventSize itself: it must not be read before
    // the range has been checked to hold it.
    log.bytes().resize(31);
    EXPECT_EQ(pcr_event_size(all_of(log.bytes())), 0u) << "header past the readable bytes";
}

struct log_case {
    const char* name;
    uint8_t format;
    std::function<std::size_t(tcg_log&)> build; // returns the last entry's offset
    // When false, tpm_log_size must return false and log_size is not compared.
    bool sized;
    uint32_t log_size;
};

void PrintTo(const log_case& c, std::ostream* os) {
    *os << c.name;
}

class LogSize : public ::testing::TestWithParam<log_case> {};

TEST_P(LogSize, ReachesTheEndOfTheLastEntry) {
    const log_case& c = GetParam();
    tcg_log log;
    // Has to run before the range is taken, since building the log may move its bytes.
    const std::size_t last = c.build(log);
    const readable_bytes all = all_of(log.bytes());
    // A recognisable filler: if the call reports success without storing a size, the comparison
    // below fails.
    uint32_t size = 0xdead;
    // The last entry is passed as an address, as the firmware gives it, so the built offset is
    // added to the start of the range.
    ASSERT_EQ(tpm_log_size(all, all.first + last, c.format, &size), c.sized);
    if (c.sized) {
        EXPECT_EQ(size, c.log_size);
    }
}

// Events of 33, 34 and 35 bytes, so the last one starts at 67 and the log ends at 102. The
// different lengths keep a wrongly chosen entry from giving the right sum.
std::size_t three_format_one_events(tcg_log& log) {
    log.add_pcr_event(0, 8, std::vector<uint8_t>(20, 1), {1});
    log.add_pcr_event(1, 8, std::vector<uint8_t>(20, 2), {1, 2});
    return log.add_pcr_event(2, 8, std::vector<uint8_t>(20, 3), {1, 2, 3});
}

// The header's 69 bytes and an event of 73 put the last entry at 142; with its 76 bytes the log
// ends at 218.
std::size_t agile_events(tcg_log& log) {
    log.add_spec_id_header(sha1_sha256);
    log.add_pcr_event2(0, 8, sha1_sha256_digests(1), {1});
    return log.add_pcr_event2(0, 8, sha1_sha256_digests(2), {1, 2, 3, 4});
}

// The expected size is the last entry's offset plus its own size, for example 67 + 35 = 102 in
// format 1. The header alone gives 0: it is the last entry, at offset 0, but has the format-1
// layout and does not size as a crypto-agile event.
INSTANTIATE_TEST_SUITE_P(
    Cases, LogSize,
    ::testing::Values(
        log_case{"format_one", tpm_log_format_tcg_1_2, three_format_one_events, true, 33 + 34 + 35},
        log_case{"crypto_agile", tpm_log_format_tcg_2, agile_events, true,
                 spec_id_header_size + agile_event_size(1) + agile_event_size(4)},
        log_case{"crypto_agile_header_alone", tpm_log_format_tcg_2,
                 [](tcg_log& log) { return log.add_spec_id_header(sha1_sha256); }, true, 0},
        // An unsizable last entry is left out; its offset is the size.
        log_case{"crypto_agile_without_header", tpm_log_format_tcg_2,
                 [](tcg_log& log) {
                     log.add_pcr_event(0, 8, {}, {1, 2, 3});
                     return log.add_pcr_event2(0, 8, sha1_sha256_digests(1), {1});
                 },
                 true, 35},
        log_case{"last_entry_cut_short", tpm_log_format_tcg_2,
                 [](tcg_log& log) {
                     // The offset is taken before the byte is removed and stays valid, as the cut
                     // falls in the last entry's data.
                     const std::size_t last = agile_events(log);
                     log.bytes().pop_back();
                     return last;
                 },
                 true, spec_id_header_size + agile_event_size(1)},
        log_case{"format_one_last_entry_cut_short", tpm_log_format_tcg_1_2,
                 [](tcg_log& log) {
                     const std::size_t last = three_format_one_events(log);
                     log.bytes().pop_back();
                     return last;
                 },
                 true, 33 + 34},
        // A last entry outside the log cannot be sized at all.
        log_case{"last_entry_below_the_log", tpm_log_format_tcg_1_2,
                 [](tcg_log& log) {
                     // Added to the start of the range, this wraps to the address one byte below
                     // the log.
                     three_format_one_events(log);
                     return std::size_t(-1);
                 },
                 false, 0},
        log_case{"last_entry_past_the_log", tpm_log_format_tcg_1_2,
                 [](tcg_log& log) { return three_format_one_events(log) + 36; }, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A last entry of 0 means that the log has no entries. The range is a made-up address, so the
// answer must come without reading there.
TEST(LogSize, OfAnEmptyLogIsZero) {
    uint32_t size = 0xdead;
    ASSERT_TRUE(tpm_log_size({0x1000, 0x100}, 0, tpm_log_format_tcg_2, &size));
    EXPECT_EQ(size, 0u);
}

// The record is the log and 12 bytes: a log within 12 bytes of 4 GiB cannot have one.
TEST(LogSize, WhoseRecordWouldWrapIsNotSized) {
    tcg_log log;
    log.add_pcr_event(0, 8, {}, {});
    const auto first = reinterpret_cast<uintptr_t>(log.bytes().data());
    // Claims 8 GiB although just 32 bytes exist, so the range check cannot be what rejects the
    // event; the 32-bit limit on the record has to.
    const readable_bytes vast{first, uint64_t{1} << 33};
    uint32_t size = 0;
    // With the first value the event is 0xfffffff3 bytes and its record 0xffffffff, the largest
    // that fits. One byte more makes the record 2^32, which would wrap to 0.
    for (const uint32_t data_size : {0xffffffffu - 32 - 12, 0xffffffffu - 32 - 11}) {
        store_u32(log.bytes(), header_data_size_at, data_size);
        EXPECT_EQ(tpm_log_size(vast, first, tpm_log_format_tcg_1_2, &size),
                  data_size == 0xffffffffu - 32 - 12)
            << data_size;
    }
}

struct final_case {
    const char* name;
    // 64 bits wide, as in the table, so that cases can set the upper half and show that it is
    // ignored.
    uint64_t number_of_events;
    // Edits the events before the table is built around them, so its offsets count from the first
    // event and leave out the table's own fields.
    std::function<void(std::vector<uint8_t>& events)> change;
    uint32_t size;
};

void PrintTo(const final_case& c, std::ostream* os) {
    *os << c.name;
}

class FinalEventsSize : public ::testing::TestWithParam<final_case> {};

// Three events of 1, 2 and 3 data bytes, laid out one after the other.
std::vector<uint8_t> three_events() {
    tcg_log events;
    for (uint8_t i = 1; i <= 3; ++i) {
        // Sizes of 73, 74 and 75 bytes, 222 in all, so each point where the walk may stop gives a
        // different sum.
        events.add_pcr_event2(i, ev_efi_action, sha1_sha256_digests(i), std::vector<uint8_t>(i, i));
    }
    return events.bytes();
}

TEST_P(FinalEventsSize, SumsTheEventsUpToTheFirstUnsizableOne) {
    const final_case& c = GetParam();
    tcg_log log;
    // The main log needs no events of its own; the header's algorithm list is all that is used
    // from it.
    log.add_spec_id_header(sha1_sha256);
    std::vector<uint8_t> events = three_events();
    c.change(events);
    const std::vector<uint8_t> table = final_events_table(c.number_of_events, events);
    EXPECT_EQ(final_events_size(all_of(table), all_of(log.bytes())), c.size);
}

// Also the offset of the second event, which is how the case that breaks that event finds its
// digest count.
constexpr uint32_t first_of_three = agile_event_size(1);
constexpr uint32_t all_three = agile_event_size(1) + agile_event_size(2) + agile_event_size(3);

// The count is an upper limit and is read as a signed 32-bit number. 2^32 + 1 counts one event, 73
// bytes; 0x80000000 and all bits set are negative and count none. Nine counted events still end
// after the third, where the table does. In the last case the EventSize to overwrite is five bytes
// before the end of the first event: four of its own and one of data.
INSTANTIATE_TEST_SUITE_P(
    Cases, FinalEventsSize,
    ::testing::Values(
        final_case{"three_events", 3, [](auto&) {}, all_three},
        final_case{"none", 0, [](auto&) {}, 0},
        final_case{"two_of_three", 2, [](auto&) {}, agile_event_size(1) + agile_event_size(2)},
        final_case{"more_counted_than_sizable", 9, [](auto&) {}, all_three},
        final_case{"second_unsizable", 3,
                   [](auto& e) { store_u32(e, first_of_three + event2_count_at, 5); },
                   first_of_three},
        final_case{"count_taken_from_the_low_half", (uint64_t{1} << 32) + 1, [](auto&) {},
                   first_of_three},
        final_case{"negative_low_half_counts_nothing", 0x80000000u, [](auto&) {}, 0},
        final_case{"all_bits_set_counts_nothing", ~uint64_t{0}, [](auto&) {}, 0},
        final_case{"last_event_past_the_table", 3, [](auto& e) { e.pop_back(); },
                   agile_event_size(1) + agile_event_size(2)},
        // A size that would take the walk past the table (or round the address space) ends it
        // there.
        final_case{"first_event_size_running_away", 3,
                   [](auto& e) { store_u32(e, first_of_three - 5, 0xffffff00u); }, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The events are well formed, but the main log starts with an ordinary event, so no digest sizes
// are known and not even the first event can be sized.
TEST(FinalEventsSize, NeedsTheHeaderOfTheMainLog) {
    tcg_log not_agile;
    not_agile.add_pcr_event(0, ev_separator, {}, {0, 0, 0, 0});
    const std::vector<uint8_t> table = final_events_table(3, three_events());
    EXPECT_EQ(final_events_size(all_of(table), all_of(not_agile.bytes())), 0u);
}

TEST(FinalEventsSize, OfATableCutBeforeItsCountIsZero) {
    tcg_log log;
    log.add_spec_id_header(sha1_sha256);
    std::vector<uint8_t> table = final_events_table(3, three_events());
    // The version and the count take 8 bytes each, so 15 bytes cut the count's last byte. The
    // table must be given up before the count is read, even though its low half is still there.
    table.resize(15);
    EXPECT_EQ(final_events_size(all_of(table), all_of(log.bytes())), 0u);
}

} // namespace
