// The TPM event log handed to the kernel: the firmware's log as far as it was written when
// the copy was made, and how many bytes of events its final-events table held then.
#pragma once

#include "efi_base.h"
#include "efi_guid.h"

#include <stdint.h>

// The configuration table the kernel looks the copy up by.
constexpr EFI_GUID event_log_table_guid = {
    0xb7799cb0, 0xeca2, 0x4943, {0x96, 0x67, 0x1f, 0xae, 0x07, 0xb7, 0x47, 0xfa}};

namespace pelko::efi {

// EfiLoaderData pool of log_size + 12 bytes, little-endian, packed, zero but for its fields:
// the log follows at offset 9, then three bytes of 0.
struct [[gnu::packed]] tpm_event_log_record {
    uint32_t log_size;
    uint32_t final_events_size; // 0 for a format-1 log
    uint8_t log_format;         // tpm_log_format_tcg_1_2 or _tcg_2
};
static_assert(sizeof(tpm_event_log_record) == 9);
inline constexpr uint32_t tpm_event_log_record_tail = 3;

// Copies the firmware's TPM event log into a tpm_event_log_record and installs it. Without a
// TCG2 protocol, a log or a log that can be sized within its bounds there is no table and no
// message; only a failed allocation is reported.
void save_tpm_event_log();

} // namespace pelko::efi
