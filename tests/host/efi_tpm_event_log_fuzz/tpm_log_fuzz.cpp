// The TPM event log's sizing under libFuzzer. An input is a control byte (bit 0: a format-1
// log, else crypto agile; bit 1: last entry 0; bit 2: no final-events table), the last entry's
// offset from the log's first byte (signed 32-bit, little-endian), the log's length (16-bit),
// the log and, in the rest, the final-events table. Log and table each sit in a heap block of
// exactly their size: AddressSanitizer stops any read past them, and a size found beyond the
// bytes given (the copy and the allocation it would make) stops the run.
#include "tpm_event_size.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

using pelko::efi::readable_bytes;

constexpr std::size_t prefix_size = 7;

std::unique_ptr<uint8_t[]> exact_copy(const uint8_t* data, std::size_t size) {
    std::unique_ptr<uint8_t[]> copy(new uint8_t[size]);
    if (size != 0) {
        std::memcpy(copy.get(), data, size);
    }
    return copy;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < prefix_size) {
        return 0;
    }
    const uint8_t control = data[0];
    int32_t last_offset;
    std::memcpy(&last_offset, data + 1, sizeof last_offset);
    const std::size_t log_length =
        std::min<std::size_t>(data[5] | data[6] << 8, size - prefix_size);
    const std::size_t table_length = size - prefix_size - log_length;

    const auto log = exact_copy(data + prefix_size, log_length);
    const auto table = exact_copy(data + prefix_size + log_length, table_length);
    const readable_bytes log_bytes{reinterpret_cast<uintptr_t>(log.get()), log_length};
    const readable_bytes table_bytes{reinterpret_cast<uintptr_t>(table.get()), table_length};

    const uint8_t format =
        (control & 1) != 0 ? pelko::efi::tpm_log_format_tcg_1_2 : pelko::efi::tpm_log_format_tcg_2;
    const uintptr_t last_entry = (control & 2) != 0 ? 0 : log_bytes.first + last_offset;
    uint32_t log_size = 0;
    if (pelko::efi::tpm_log_size(log_bytes, last_entry, format, &log_size) &&
        log_size > log_length) {
        __builtin_trap();
    }
    if ((control & 4) == 0) {
        const uint32_t final_size = pelko::efi::final_events_size(table_bytes, log_bytes);
        if (final_size != 0 && final_size > table_length - 16) {
            __builtin_trap();
        }
    }
    return 0;
}
