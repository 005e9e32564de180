// A random-number protocol on a handle of its own. GetRNG ("RNG.GetRNG") fills the buffer
// with the next bytes of a stream the test can read back, for the raw algorithm and for the
// source's default (NULL); a source may refuse the raw algorithm with EFI_UNSUPPORTED, as
// some firmware does, and any other algorithm is refused so. Failures by occurrence come
// from the gate.
//
//     rng_double rng(fw, {.offers_raw = false});
#pragma once

#include "efi_rng.h"
#include "firmware_double.h"
#include "protocol_double.h"

#include <cstdint>
#include <vector>

namespace pelko::testing {

struct rng_options {
    bool offers_raw = true;
    bool offers_default = true;
};

// What a GetRNG call asked for.
enum class rng_algorithm { raw, source_default, other };

class rng_double {
  public:
    explicit rng_double(firmware_double& fw, rng_options options = {});
    rng_double(const rng_double&) = delete;
    rng_double& operator=(const rng_double&) = delete;

    EFI_HANDLE handle() const { return handle_; }
    EFI_RNG_PROTOCOL* protocol() { return &bound_.protocol; }
    // Every GetRNG call's algorithm, in order, whatever it returned.
    const std::vector<rng_algorithm>& requests() const { return requests_; }
    // Every byte handed out so far, in order.
    const std::vector<uint8_t>& bytes_given() const { return given_; }

  private:
    static EFI_STATUS EFIAPI get_rng(EFI_RNG_PROTOCOL* This, const EFI_RNG_ALGORITHM* algorithm,
                                     UINTN length, UINT8* value);

    firmware_double& fw_;
    rng_options options_;
    bound_protocol<EFI_RNG_PROTOCOL, rng_double> bound_;
    EFI_HANDLE handle_ = nullptr;
    std::vector<rng_algorithm> requests_;
    std::vector<uint8_t> given_;
};

} // namespace pelko::testing
