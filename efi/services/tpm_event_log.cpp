/*
 * Finds the firmware's log, sizes it, copies it behind a packed header in pool memory and
 * publishes the result as a configuration table. A failure at any of these steps ends the work
 * without a status for the caller. The log must be sized before the pool is taken.
 */
#include "tpm_event_log.h"

#include "boot_services.h"
#include "configuration_table.h"
#include "console_output.h"
#include "efi_tcg2.h"
#include "primitives.h"
#include "tpm_event_size.h"

namespace pelko::efi {

namespace {

struct event_log_location {
    uint8_t format;
    uint32_t location;
    uint32_t last_entry;
};

// The crypto-agile log if the firmware has one, else the format-1 log. Only the addresses'
// low 32 bits are used: that is where the log lies for a 32-bit loader.
bool find_event_log(EFI_TCG2_PROTOCOL* tcg2, event_log_location* log) {
    const uint8_t formats[] = {tpm_log_format_tcg_2, tpm_log_format_tcg_1_2};
    for (const uint8_t format : formats) {
        EFI_PHYSICAL_ADDRESS location = 0;
        EFI_PHYSICAL_ADDRESS last_entry = 0;
        BOOLEAN truncated = 0;
        const status s = tcg2->GetEventLog(tcg2, format, &location, &last_entry, &truncated);
        // Success with a zero address counts as no log in this format, so the next is tried.
        if (s.is_success() && location != 0) {
            *log = {format, static_cast<uint32_t>(location), static_cast<uint32_t>(last_entry)};
            return true;
        }
    }
    return false;
}

uint32_t final_events_now(readable_bytes log) {
    const auto table =
        reinterpret_cast<uintptr_t>(find_configuration_table(EFI_TCG2_FINAL_EVENTS_TABLE_GUID));
    if (table == 0) {
        return 0;
    }
    return final_events_size(readable_to_top(static_cast<uint32_t>(table)), log);
}

} // namespace

void save_tpm_event_log() {
    EFI_TCG2_PROTOCOL* tcg2 = nullptr;
    if (locate_protocol(&tcg2).is_error()) {
        return;
    }
    event_log_location found;
    if (!find_event_log(tcg2, &found)) {
        return;
    }
    const readable_bytes log = readable_to_top(found.location);
    uint32_t log_size = 0;
    // A last entry of 0 gives size 0, and a record without log bytes is still installed.
    if (!tpm_log_size(log, found.last_entry, found.format, &log_size)) {
        return;
    }

    // A 100-byte log takes 9 + 100 + 3 = 112 bytes.
    const UINTN record_size = sizeof(tpm_event_log_record) + log_size + tpm_event_log_record_tail;
    tpm_event_log_record* record = nullptr;
    if (allocate_pool(EfiLoaderData, record_size, &record).is_error()) {
        print_message(MESSAGE_ERROR "ERROR: Unable to allocate memory for event log\n");
        return;
    }
    // Walking the final events needs the digest sizes listed in the crypto-agile log's first
    // event, hence log is passed along.
    const uint32_t final_size = found.format == tpm_log_format_tcg_2 ? final_events_now(log) : 0;

    memset(record, 0, record_size);
    record->log_size = log_size;
    record->final_events_size = final_size;
    record->log_format = found.format;
    memcpy(reinterpret_cast<uint8_t*>(record) + sizeof(tpm_event_log_record),
           reinterpret_cast<const void*>(log.first), log_size);

    // Once installed, the record must stay allocated for the table's reader; only a failed install
    // frees it.
    if (install_configuration_table(event_log_table_guid, record).is_error()) {
        free_pool(record);
    }
}

} // namespace pelko::efi
