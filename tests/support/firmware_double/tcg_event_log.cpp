/*
 * Serialises TPM event-log records into a byte vector. The append helpers write integers low byte
 * first whatever the host's byte order, and the record builders put them together field by field
 * without padding. Each builder returns the offset at which its record begins, which a test can
 * use to patch a field or to name the last entry.
 */
#include "tcg_event_log.h"

namespace pelko::testing {

namespace {

void append_u8(std::vector<uint8_t>& b, uint8_t v) {
    b.push_back(v);
}

void append_u16(std::vector<uint8_t>& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// Low half first: 0x80000007 becomes 07 00 00 80.
void append_u32(std::vector<uint8_t>& b, uint32_t v) {
    append_u16(b, static_cast<uint16_t>(v));
    append_u16(b, static_cast<uint16_t>(v >> 16));
}

void append_u64(std::vector<uint8_t>& b, uint64_t v) {
    append_u32(b, static_cast<uint32_t>(v));
    append_u32(b, static_cast<uint32_t>(v >> 32));
}

void append(std::vector<uint8_t>& b, const std::vector<uint8_t>& more) {
    b.insert(b.end(), more.begin(), more.end());
}

// Fifteen characters and the terminating zero fill the 16-byte field exactly.
constexpr char spec_id_signature[16] = "Spec ID Event03";
constexpr uint32_t platform_class_client = 0;
constexpr uint8_t spec_version_major = 2;
constexpr uint8_t uintn_size_64 = 2; // UINTN of the log's records is 64 bits

} // namespace

std::size_t tcg_log::add_pcr_event(uint32_t pcr, uint32_t type, const std::vector<uint8_t>& digest,
                                   const std::vector<uint8_t>& data) {
    const std::size_t at = bytes_.size();
    append_u32(bytes_, pcr);
    append_u32(bytes_, type);
    // The digest field has a fixed width: shorter input is padded with zeros and longer input is
    // cut. The empty digest of the Spec ID header thus becomes 20 zero bytes.
    std::vector<uint8_t> sha1(digest.begin(), digest.end());
    sha1.resize(sha1_digest_size);
    append(bytes_, sha1);
    append_u32(bytes_, static_cast<uint32_t>(data.size()));
    append(bytes_, data);
    return at;
}

std::size_t tcg_log::add_spec_id_header(const std::vector<tcg_algorithm>& algorithms,
                                        const std::vector<uint8_t>& vendor_info) {
    // Built apart from the log because the enclosing event stores the data's size ahead of it. Two
    // algorithms and no vendor information make 37 bytes, and a record of 69 with the 32 bytes
    // before the data.
    std::vector<uint8_t> data(spec_id_signature, spec_id_signature + sizeof spec_id_signature);
    append_u32(data, platform_class_client);
    append_u8(data, 0); // specVersionMinor
    append_u8(data, spec_version_major);
    append_u8(data, 0); // specErrata
    append_u8(data, uintn_size_64);
    append_u32(data, static_cast<uint32_t>(algorithms.size()));
    for (const tcg_algorithm& a : algorithms) {
        append_u16(data, a.id);
        append_u16(data, a.digest_size);
    }
    // The size field is one byte, so vendor_info may hold at most 255.
    append_u8(data, static_cast<uint8_t>(vendor_info.size()));
    append(data, vendor_info);
    return add_pcr_event(0, ev_no_action, {}, data);
}

std::size_t tcg_log::add_pcr_event2(uint32_t pcr, uint32_t type,
                                    const std::vector<tcg_digest>& digests,
                                    const std::vector<uint8_t>& data) {
    const std::size_t at = bytes_.size();
    append_u32(bytes_, pcr);
    append_u32(bytes_, type);
    append_u32(bytes_, static_cast<uint32_t>(digests.size()));
    // No digest length is written; a reader takes it from the header's algorithm list. The bytes
    // go in as given, so their number must match that list.
    for (const tcg_digest& d : digests) {
        append_u16(bytes_, d.algorithm);
        append(bytes_, d.bytes);
    }
    append_u32(bytes_, static_cast<uint32_t>(data.size()));
    append(bytes_, data);
    return at;
}

std::size_t tcg_log::add_bytes(const std::vector<uint8_t>& more) {
    const std::size_t at = bytes_.size();
    append(bytes_, more);
    return at;
}

// The two fills differ so that a mix-up shows: seed 0x11 gives 20 bytes of 0x11 and 32 of 0x12.
std::vector<tcg_digest> sha1_sha256_digests(uint8_t seed) {
    return {{tpm_alg_sha1, std::vector<uint8_t>(sha1_digest_size, seed)},
            {tpm_alg_sha256, std::vector<uint8_t>(sha256_digest_size, uint8_t(seed + 1))}};
}

// The count is written as given, not derived from events, so a test can make the two disagree.
std::vector<uint8_t> final_events_table(uint64_t number_of_events,
                                        const std::vector<uint8_t>& events) {
    std::vector<uint8_t> table;
    append_u64(table, 1); // Version
    append_u64(table, number_of_events);
    append(table, events);
    return table;
}

// at() throws std::out_of_range past the end; a patch does not grow the vector.
void store_u16(std::vector<uint8_t>& bytes, std::size_t at, uint16_t value) {
    bytes.at(at) = static_cast<uint8_t>(value);
    bytes.at(at + 1) = static_cast<uint8_t>(value >> 8);
}

void store_u32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value) {
    store_u16(bytes, at, static_cast<uint16_t>(value));
    store_u16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

} // namespace pelko::testing
