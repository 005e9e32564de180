// The TPM event-log table saved from the firmware's TCG2 protocol: the record's bytes for a
// format-1 and a crypto-agile log, the fall-back between the formats, the final-events size,
// logs that cannot be sized, and every firmware call failed in turn.
#include "failure_replay.h"
#include "firmware_double.h"
#include "tcg2_double.h"
#include "tcg_event_log.h"
#include "tpm_event_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace pelko::testing;
using pelko::efi::save_tpm_event_log;

// Short names for the two formats that can be requested; the installed record shows them as format
// byte 1 and 2.
constexpr EFI_TCG2_EVENT_LOG_FORMAT tcg_1_2 = EFI_TCG2_EVENT_LOG_FORMAT_TCG_1_2;
constexpr EFI_TCG2_EVENT_LOG_FORMAT tcg_2 = EFI_TCG2_EVENT_LOG_FORMAT_TCG_2;

// The record as the kernel reads it: log_size, final_events_size, log_format, the log's
// first log_size bytes and three bytes of 0.
std::vector<uint8_t> record_of(const std::vector<uint8_t>& log, uint32_t log_size,
                               uint32_t final_size, uint8_t format) {
    std::vector<uint8_t> r;
    // Both sizes are written lowest byte first, so 35 becomes 23 00 00 00 in hex.
    for (const uint32_t v : {log_size, final_size}) {
        for (int i = 0; i < 4; ++i) {
            r.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    }
    r.push_back(format);
    // The log starts right after the nine bytes of fields, at offset 9. log_size must not exceed
    // the log's length, or the copy would run past its end; a smaller one expects a record with
    // the last entry cut off.
    r.insert(r.end(), log.begin(), log.begin() + log_size);
    // The record's length is log_size + 12, but fields and log fill just log_size + 9 of it. The
    // three bytes left at the end must be 0, not stale pool contents.
    r.insert(r.end(), 3, 0);
    return r;
}

// The installed record's bytes, as many as its pool block holds.
std::vector<uint8_t> installed_record(firmware_double& fw) {
    const void* table = fw.tables().find(event_log_table_guid);
    // An empty result cannot equal an expected record, which has at least 12 bytes, so a table
    // that was not installed fails the comparison.
    if (table == nullptr) {
        return {};
    }
    // The table entry is a bare pointer without a length. Looking up the pool block at that
    // address gives the allocated size, so a record allocated too large or too small shows up as
    // well.
    for (const pool_block& b : fw.memory().pool()) {
        if (b.address == reinterpret_cast<UINTN>(table)) {
            EXPECT_EQ(b.type, EfiLoaderData);
            const auto* bytes = static_cast<const uint8_t*>(table);
            return {bytes, bytes + b.size};
        }
    }
    ADD_FAILURE() << "the table is no pool block";
    return {};
}

// Two format-1 events, each 32 bytes plus its data: 34 and 36, together 70. last is 34, the offset
// of the second event, which the firmware reports along with the start of the log.
struct format_one_log {
    tcg_log log;
    std::size_t last = 0;
    format_one_log() {
        log.add_pcr_event(0, 8, std::vector<uint8_t>(20, 1), {'a', 'b'});
        last = log.add_pcr_event(4, ev_separator, std::vector<uint8_t>(20, 2), {0, 0, 0, 0});
    }
};

// The header event has to come first, because its list of algorithms gives the digest sizes by
// which the later events are sized. It takes 69 bytes, the first event 73 and the second 95, so
// last is 142 and the log 237 bytes long.
struct agile_log {
    tcg_log log;
    std::size_t last = 0;
    agile_log() {
        log.add_spec_id_header(sha1_sha256);
        log.add_pcr_event2(0, 8, sha1_sha256_digests(1), {'x'});
        last = log.add_pcr_event2(7, ev_efi_action, sha1_sha256_digests(2),
                                  std::vector<uint8_t>(23, 'y'));
    }
};

// A final-events table of three events, the second of which does not size.
struct final_events {
    std::vector<uint8_t> table;
    uint32_t first_size = 0;
    final_events() {
        tcg_log events;
        events.add_pcr_event2(7, ev_efi_action, sha1_sha256_digests(3), {'f'});
        // Taken while the log holds one event, so it is that event's size, 73, and the sum
        // expected from a walk that stops at the second.
        first_size = static_cast<uint32_t>(events.size());
        const std::size_t second =
            events.add_pcr_event2(7, ev_efi_action, sha1_sha256_digests(4), {'g'});
        // Well formed, so that it is the broken event before it, and not the end of the table,
        // that stops the walk.
        events.add_pcr_event2(7, ev_efi_action, sha1_sha256_digests(5), {'h'});
        table = final_events_table(3, events.bytes());
        store_u32(table, 16 + second + 8, 1); // a digest count the header does not give
    }
};

// The crypto-agile format is asked for first and format 1 after it. The final events are installed
// here too, yet the record must give their size as 0.
TEST(TpmEventLog, FormatOneLogIsCopiedWholeWithoutFinalEvents) {
    firmware_double fw;
    tcg2_double tpm(fw);
    format_one_log l;
    final_events finals; // counted for a crypto-agile log only
    // Handed over as a bare pointer, so finals has to stay alive until the record has been saved.
    fw.tables().preinstall(EFI_TCG2_FINAL_EVENTS_TABLE_GUID, finals.table.data());
    tpm.offer(tcg_1_2, l.log.bytes(), l.last);
    save_tpm_event_log();

    EXPECT_EQ(tpm.requests(), (std::vector{tcg_2, tcg_1_2}));
    EXPECT_EQ(installed_record(fw),
              record_of(l.log.bytes(), static_cast<uint32_t>(l.log.size()), 0, 1));
    EXPECT_EQ(fw.console().text(), u"");
    EXPECT_TRUE(fw.nothing_outstanding_but({event_log_table_guid}));
}

// Both formats are on offer, and the single request shows that a crypto-agile log ends the search.
TEST(TpmEventLog, CryptoAgileLogCountsTheFinalEventsUpToTheFirstUnsizableOne) {
    firmware_double fw;
    tcg2_double tpm(fw);
    agile_log l;
    final_events finals;
    fw.tables().preinstall(EFI_TCG2_FINAL_EVENTS_TABLE_GUID, finals.table.data());
    tpm.offer(tcg_2, l.log.bytes(), l.last);
    tpm.offer(tcg_1_2, format_one_log().log.bytes(), 0);
    save_tpm_event_log();

    EXPECT_EQ(tpm.requests(), std::vector{tcg_2});
    EXPECT_EQ(installed_record(fw),
              record_of(l.log.bytes(), static_cast<uint32_t>(l.log.size()), finals.first_size, 2));
    // The exact sequence matters: the log is fetched before the record is allocated, and no
    // FreePool follows, since the installed table now refers to the block.
    EXPECT_EQ(fw.log().calls(),
              (std::vector<std::string>{"LocateProtocol", "TCG2.GetEventLog", "AllocatePool",
                                        "InstallConfigurationTable"}));
    EXPECT_TRUE(fw.nothing_outstanding_but({event_log_table_guid}));
}

// One firmware set-up and the record it should lead to. The two sizes and the format are not
// looked at when table is false.
struct log_case {
    const char* name;
    // Sets up the double and, where a record is expected, stores in log the bytes that record
    // should be copied from.
    std::function<void(tcg2_double&, firmware_double&, std::vector<uint8_t>& log)> offer;
    bool table;
    uint32_t log_size;
    uint32_t final_size;
    uint8_t format;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in a failure
// instead of the struct's raw bytes.
void PrintTo(const log_case& c, std::ostream* os) {
    *os << c.name;
}

class TpmEventLogCases : public ::testing::TestWithParam<log_case> {};

// The final-events table is present in each case, so a final size of 0 comes from the log and not
// from a missing table.
TEST_P(TpmEventLogCases, InstallsTheRecordOrNothing) {
    const log_case& c = GetParam();
    firmware_double fw;
    tcg2_double tpm(fw);
    std::vector<uint8_t> log;
    final_events finals;
    fw.tables().preinstall(EFI_TCG2_FINAL_EVENTS_TABLE_GUID, finals.table.data());
    c.offer(tpm, fw, log);
    save_tpm_event_log();
    if (c.table) {
        EXPECT_EQ(installed_record(fw), record_of(log, c.log_size, c.final_size, c.format));
        EXPECT_TRUE(fw.nothing_outstanding_but({event_log_table_guid}));
    } else {
        EXPECT_EQ(fw.tables().find(event_log_table_guid), nullptr);
        // Whether there is a log to save must be settled before memory is requested, so there is
        // no block to give back on these paths.
        EXPECT_EQ(fw.calls_of("AllocatePool"), 0u);
        EXPECT_TRUE(fw.nothing_outstanding());
    }
    EXPECT_EQ(fw.console().text(), u"");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TpmEventLogCases,
    ::testing::Values(
        // An empty log still gets its 12-byte record, and the final events their sum.
        log_case{"crypto_agile_without_last_entry",
                 [](tcg2_double& tpm, firmware_double&, std::vector<uint8_t>& log) {
                     log = agile_log().log.bytes();
                     // Without a last entry the log counts as empty and none of it is copied. Its
                     // header is still read to size the final events, which is why they are
                     // counted here.
                     tpm.offer(tcg_2, log, std::nullopt);
                 },
                 true, 0, final_events().first_size, 2},
        // Without the header event nothing sizes: the last entry is left out.
        log_case{"crypto_agile_without_header",
                 [](tcg2_double& tpm, firmware_double&, std::vector<uint8_t>& log) {
                     // The first event takes 32 + 3 = 35 bytes, so the last entry starts at 35.
                     // That is the log size expected when this entry is left out, and without the
                     // header the final events add up to 0.
                     tcg_log l;
                     l.add_pcr_event(0, 8, {}, {1, 2, 3});
                     const std::size_t last = l.add_pcr_event2(0, 8, sha1_sha256_digests(1), {});
                     log = l.bytes();
                     tpm.offer(tcg_2, log, last);
                 },
                 true, 35, 0, 2},
        log_case{"location_zero_falls_back_to_format_one",
                 [](tcg2_double& tpm, firmware_double&, std::vector<uint8_t>& log) {
                     // The request itself is answered, but with address 0, which must count as no
                     // log and lead on to the format-1 request.
                     tpm.offer_addresses(tcg_2, 0, 0);
                     format_one_log l;
                     log = l.log.bytes();
                     tpm.offer(tcg_1_2, log, l.last);
                 },
                 true, static_cast<uint32_t>(format_one_log().log.size()), 0, 1},
        log_case{"no_log_of_either_format",
                 [](tcg2_double& tpm, firmware_double&, std::vector<uint8_t>&) {
                     tpm.offer_addresses(tcg_2, 0, 0);
                 },
                 false, 0, 0, 0},
        log_case{"last_entry_below_the_log",
                 [](tcg2_double& tpm, firmware_double&, std::vector<uint8_t>& log) {
                     agile_log l;
                     log = l.log.bytes();
                     tpm.offer(tcg_2, log, l.last);
                     // Needs the address at which the double holds the log, known only after the
                     // offer above. Offering again with a last entry 64 bytes below that address
                     // makes the log impossible to size.
                     const auto location = reinterpret_cast<uintptr_t>(tpm.log(tcg_2).data());
                     tpm.offer_addresses(tcg_2, location, location - 64);
                 },
                 false, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// No tcg2_double is created, so the protocol lookup finds nothing and has to be the one firmware
// call made.
TEST(TpmEventLog, WithoutTcg2ProtocolDoesNothing) {
    firmware_double fw;
    save_tpm_event_log();
    EXPECT_EQ(fw.log().calls(), std::vector<std::string>{"LocateProtocol"});
    EXPECT_TRUE(fw.nothing_outstanding());
}

// Every call of saving a crypto-agile log (offered in format 1 too), failed in turn.
TEST(TpmEventLogReplay, EveryFailureLeavesNoTableOrTheOtherFormat) {
    // The scenario runs once with no failure, where failure is null, and once for each call made,
    // with that call failing. It therefore builds its doubles and logs anew each time.
    const std::vector<std::string> calls =
        fail_each_call([](firmware_double& fw, const failed_call* failure) {
            tcg2_double tpm(fw);
            agile_log agile;
            format_one_log one;
            tpm.offer(tcg_2, agile.log.bytes(), agile.last);
            tpm.offer(tcg_1_2, one.log.bytes(), one.last);
            save_tpm_event_log();
            const std::string call = failure ? failure->name : "";
            // A failed request for the crypto-agile log is the one failure that still ends with a
            // record: the format-1 log takes its place. The final size is 0 in both outcomes,
            // because no final-events table is installed here.
            if (failure == nullptr || call == "TCG2.GetEventLog") {
                const bool agile_copied = failure == nullptr;
                const tcg_log& copied = agile_copied ? agile.log : one.log;
                EXPECT_EQ(installed_record(fw),
                          record_of(copied.bytes(), static_cast<uint32_t>(copied.size()), 0,
                                    agile_copied ? 2 : 1));
                EXPECT_TRUE(fw.nothing_outstanding_but({event_log_table_guid}));
                return;
            }
            // For the other calls a failure must leave neither a table nor an allocation behind,
            // and only a failed allocation prints a message.
            EXPECT_EQ(fw.tables().find(event_log_table_guid), nullptr);
            EXPECT_TRUE(fw.nothing_outstanding());
            EXPECT_EQ(fw.console().text(),
                      call == "AllocatePool"
                          ? u"EFI stub: ERROR: Unable to allocate memory for event log\r\n"
                          : u"");
            // By then the record is allocated but no table refers to it, so it has to be freed,
            // exactly once.
            if (call == "InstallConfigurationTable") {
                EXPECT_EQ(fw.calls_of("FreePool"), 1u);
            }
        });
    // Pins the calls that were failed. A firmware call added to the saving has to be added here,
    // with its outcome on failure settled above.
    EXPECT_EQ(calls, (std::vector<std::string>{"LocateProtocol", "TCG2.GetEventLog", "AllocatePool",
                                               "InstallConfigurationTable"}));
}

} // namespace
