// TPM event logs laid out byte by byte from the record layouts, for tests that hand a log to
// the code under test: format-1 events (TCG_PCR_EVENT), the "Spec ID Event03" header of a
// crypto-agile log, crypto-agile events (TCG_PCR_EVENT2) and the final-events table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pelko::testing {

// Algorithm identifiers of the TPM algorithm registry and their digest sizes.
inline constexpr uint16_t tpm_alg_sha1 = 0x0004;
inline constexpr uint16_t tpm_alg_sha256 = 0x000b;
inline constexpr uint16_t tpm_alg_sha384 = 0x000c;
inline constexpr uint16_t sha1_digest_size = 20;
inline constexpr uint16_t sha256_digest_size = 32;

inline constexpr uint32_t ev_no_action = 3;
inline constexpr uint32_t ev_separator = 4;
inline constexpr uint32_t ev_efi_action = 0x80000007;

struct tcg_algorithm {
    uint16_t id;
    uint16_t digest_size;
};

struct tcg_digest {
    uint16_t algorithm;
    std::vector<uint8_t> bytes;
};

// A log grown one record at a time; each add_ returns the record's offset in the log.
class tcg_log {
  public:
    // A TCG_PCR_EVENT: every event of a format-1 log, and the header of a crypto-agile one.
    std::size_t add_pcr_event(uint32_t pcr, uint32_t type, const std::vector<uint8_t>& digest,
                              const std::vector<uint8_t>& data);
    // The crypto-agile header: a TCG_PCR_EVENT of type EV_NO_ACTION in PCR 0 with a zero
    // digest whose data is a TCG_EfiSpecIDEventStruct listing algorithms; the vendor
    // information bytes follow its size byte.
    std::size_t add_spec_id_header(const std::vector<tcg_algorithm>& algorithms,
                                   const std::vector<uint8_t>& vendor_info = {});
    // A TCG_PCR_EVENT2 with the digests in the order given.
    std::size_t add_pcr_event2(uint32_t pcr, uint32_t type, const std::vector<tcg_digest>& digests,
                               const std::vector<uint8_t>& data);
    // Raw bytes, for records that no add_ lays out.
    std::size_t add_bytes(const std::vector<uint8_t>& bytes);

    std::vector<uint8_t>& bytes() { return bytes_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }

  private:
    std::vector<uint8_t> bytes_;
};

// The SHA-1 and SHA-256 digests every crypto-agile fixture event carries, filled with seed.
std::vector<tcg_digest> sha1_sha256_digests(uint8_t seed);
inline const std::vector<tcg_algorithm> sha1_sha256 = {{tpm_alg_sha1, sha1_digest_size},
                                                       {tpm_alg_sha256, sha256_digest_size}};

// An EFI_TCG2_FINAL_EVENTS_TABLE: Version 1, NumberOfEvents, then the events' bytes.
std::vector<uint8_t> final_events_table(uint64_t number_of_events,
                                        const std::vector<uint8_t>& events);

// Little-endian stores into a byte vector, for fixtures that patch a field.
void store_u16(std::vector<uint8_t>& bytes, std::size_t at, uint16_t value);
void store_u32(std::vector<uint8_t>& bytes, std::size_t at, uint32_t value);

} // namespace pelko::testing
