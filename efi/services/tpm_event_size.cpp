#include "tpm_event_size.h"

#include "primitives.h"

namespace pelko::efi {

namespace {

// TCG_PCR_EVENT: PCRIndex, EventType, a 20-byte SHA-1 digest and EventSize, then the data.
constexpr uint64_t pcr_event_type_at = 4;
constexpr uint64_t pcr_event_digest_at = 8;
constexpr uint64_t pcr_event_digest_size = 20;
constexpr uint64_t pcr_event_data_size_at = 28;
constexpr uint64_t pcr_event_header_size = 32;

// TCG_PCR_EVENT2: PCRIndex, EventType, the digest count, then the digests.
constexpr uint64_t pcr_event2_type_at = 4;
constexpr uint64_t pcr_event2_digest_count_at = 8;
constexpr uint64_t pcr_event2_digests_at = 12;

// The data of a crypto-agile log's first event: the signature, platformClass, four version
// and size bytes, numberOfAlgorithms, then one {algorithmId, digestSize} pair per algorithm.
constexpr char spec_id_signature[16] = "Spec ID Event03"; // the NUL is the 16th byte
constexpr uint64_t spec_id_algorithm_count_at = 24;
constexpr uint64_t spec_id_algorithms_at = 28;
constexpr uint64_t spec_id_algorithm_entry_size = 4;
constexpr uint32_t ev_no_action = 3;

// NumberOfEvents is 64 bits wide; only its low half counts.
constexpr uint64_t final_events_count_at = 8;
constexpr uint64_t final_events_first_at = 16;

constexpr uint64_t record_overhead = 12; // the TPM log record's fields and tail

// The address offset bytes past base; offsets are 64-bit because a readable stretch may
// reach the top of the address space, and are checked against it before an address is made.
uintptr_t offset_address(uintptr_t base, uint64_t offset) {
    return static_cast<uintptr_t>(base + offset);
}

const uint8_t* bytes_at(uintptr_t address) {
    return reinterpret_cast<const uint8_t*>(address);
}

uint16_t load_u16(uintptr_t address) {
    const uint8_t* b = bytes_at(address);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

uint32_t load_u32(uintptr_t address) {
    const uint8_t* b = bytes_at(address);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

// The header event's algorithm list: count entries of four bytes from first.
struct algorithm_list {
    uintptr_t first;
    uint32_t count;
};

bool all_zero(uintptr_t address, uint64_t size) {
    for (uint64_t i = 0; i < size; ++i) {
        if (bytes_at(address)[i] != 0) {
            return false;
        }
    }
    return true;
}

// Whether header is the "Spec ID Event03" event with at least one algorithm, all of it,
// up to the end of its list, within its own EventSize and the readable bytes.
bool read_algorithm_list(readable_bytes header, algorithm_list* list) {
    const uintptr_t h = header.first;
    if (header.count < pcr_event_header_size || load_u32(h) != 0 ||
        load_u32(offset_address(h, pcr_event_type_at)) != ev_no_action ||
        !all_zero(offset_address(h, pcr_event_digest_at), pcr_event_digest_size)) {
        return false;
    }
    const uint64_t data_size = load_u32(offset_address(h, pcr_event_data_size_at));
    const uintptr_t data = offset_address(h, pcr_event_header_size);
    if (pcr_event_header_size + data_size > header.count || data_size < sizeof spec_id_signature ||
        memcmp(bytes_at(data), spec_id_signature, sizeof spec_id_signature) != 0 ||
        data_size < spec_id_algorithms_at) {
        return false;
    }
    const uint32_t count = load_u32(offset_address(data, spec_id_algorithm_count_at));
    if (count == 0 || spec_id_algorithms_at + count * spec_id_algorithm_entry_size > data_size) {
        return false;
    }
    *list = {offset_address(data, spec_id_algorithms_at), count};
    return true;
}

// The digest size of the first entry of the list that names algorithm.
bool digest_size(const algorithm_list& list, uint16_t algorithm, uint16_t* size) {
    for (uint32_t i = 0; i < list.count; ++i) {
        const uintptr_t entry = offset_address(list.first, i * spec_id_algorithm_entry_size);
        if (load_u16(entry) == algorithm) {
            *size = load_u16(entry + 2);
            return true;
        }
    }
    return false;
}

// pcr_event2_size once the header's algorithm list is read.
uint32_t event2_size(readable_bytes event, const algorithm_list& algorithms) {
    const uintptr_t e = event.first;
    if (event.count < pcr_event2_digests_at ||
        load_u32(offset_address(e, pcr_event2_digest_count_at)) != algorithms.count) {
        return 0;
    }
    // Every step is checked against the readable bytes before it is read, so the walk ends
    // within them whatever the sizes add up to.
    uint64_t p = pcr_event2_digests_at;
    for (uint32_t i = 0; i < algorithms.count; ++i) {
        uint16_t size = 0;
        if (p + 2 > event.count ||
            !digest_size(algorithms, load_u16(offset_address(e, p)), &size)) {
            return 0;
        }
        p += 2 + uint64_t{size};
    }
    if (p + 4 > event.count) {
        return 0;
    }
    const uint32_t data_size = load_u32(offset_address(e, p));
    p += 4 + uint64_t{data_size};
    if (p > event.count || p > UINT32_MAX ||
        (load_u32(offset_address(e, pcr_event2_type_at)) == 0 && data_size == 0)) {
        return 0;
    }
    return static_cast<uint32_t>(p);
}

} // namespace

uint32_t pcr_event_size(readable_bytes event) {
    if (event.count < pcr_event_header_size) {
        return 0;
    }
    const uint64_t size =
        pcr_event_header_size + load_u32(offset_address(event.first, pcr_event_data_size_at));
    return size <= event.count && size <= UINT32_MAX ? static_cast<uint32_t>(size) : 0;
}

uint32_t pcr_event2_size(readable_bytes event, readable_bytes header) {
    algorithm_list algorithms;
    if (!read_algorithm_list(header, &algorithms)) {
        return 0;
    }
    return event2_size(event, algorithms);
}

bool tpm_log_size(readable_bytes log, uintptr_t last_entry, uint8_t format, uint32_t* log_size) {
    if (last_entry == 0) {
        *log_size = 0;
        return true;
    }
    if (last_entry < log.first || last_entry - log.first >= log.count) {
        return false;
    }
    const uint64_t offset = last_entry - log.first;
    const readable_bytes entry{last_entry, log.count - offset};
    const uint64_t size = offset + (format == tpm_log_format_tcg_1_2 ? pcr_event_size(entry)
                                                                     : pcr_event2_size(entry, log));
    if (size > UINT32_MAX - record_overhead) {
        return false;
    }
    *log_size = static_cast<uint32_t>(size);
    return true;
}

uint32_t final_events_size(readable_bytes table, readable_bytes log) {
    if (table.count < final_events_first_at) {
        return 0;
    }
    // Every event is sized by the same header: its list is read once.
    algorithm_list algorithms;
    if (!read_algorithm_list(log, &algorithms)) {
        return 0;
    }
    const auto events =
        static_cast<int32_t>(load_u32(offset_address(table.first, final_events_count_at)));
    uint64_t at = final_events_first_at;
    for (int32_t i = 0; i < events; ++i) {
        const uint32_t size =
            event2_size({offset_address(table.first, at), table.count - at}, algorithms);
        if (size == 0 || at + size - final_events_first_at > UINT32_MAX) {
            break;
        }
        at += size;
    }
    return static_cast<uint32_t>(at - final_events_first_at);
}

} // namespace pelko::efi
