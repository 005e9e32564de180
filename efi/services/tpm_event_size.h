// Sizing the records of a TPM event log that the firmware wrote. Every field is read at any
// alignment and every extent is checked against the bytes the caller says may be read, so a
// corrupt record makes a size of 0 (or no size), never a read past those bytes.
#pragma once

#include <stdint.h>

namespace pelko::efi {

// Firmware memory the sizing may read: count bytes from address first. In the firmware that
// is everything up to the top of the 32-bit address space; the tests give their buffers.
struct readable_bytes {
    uintptr_t first;
    uint64_t count;
};

// The bytes from address to the top of the 32-bit address space (address 0 gives none).
constexpr readable_bytes readable_to_top(uint32_t address) {
    return {address, address == 0 ? 0 : (uint64_t{1} << 32) - address};
}

// The log formats GetEventLog is asked for, as the record names them.
inline constexpr uint8_t tpm_log_format_tcg_1_2 = 1;
inline constexpr uint8_t tpm_log_format_tcg_2 = 2;

// The size of a format-1 event (TCG_PCR_EVENT): its 32-byte header and EventSize bytes of
// data, or 0 when that runs past the readable bytes.
uint32_t pcr_event_size(readable_bytes event);

// The size of a crypto-agile event (TCG_PCR_EVENT2) at event, its digests sized by the
// algorithm list of the log's first event (header, readable to the end of the log). 0 when
// the event cannot be sized: header is not the "Spec ID Event03" header event or lists no
// algorithm, or its list runs past its own EventSize; the event's digest count differs from
// the header's, it names an algorithm the header does not list, its EventType and EventSize
// are both 0, or it runs past its readable bytes.
uint32_t pcr_event2_size(readable_bytes event, readable_bytes header);

// The bytes of the log from its first byte to the end of its last entry, at last_entry (0 for
// an empty log): the last entry is left out when it cannot be sized. False when the log
// cannot be sized within its readable bytes: a last entry below the log or beyond its
// readable bytes, or a size whose record (the log and 12 bytes) would not fit 32 bits.
[[nodiscard]] bool tpm_log_size(readable_bytes log, uintptr_t last_entry, uint8_t format,
                                uint32_t* log_size);

// The bytes of the events in the final-events table at table: up to NumberOfEvents of them
// (its low 32 bits as a signed count), one after the other, each sized against the header of
// the main log; the first event that cannot be sized ends the sum.
uint32_t final_events_size(readable_bytes table, readable_bytes log);

} // namespace pelko::efi
