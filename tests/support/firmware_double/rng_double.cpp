/*
 * Answers GetRNG from a predictable byte stream. The constructor binds the protocol record to the
 * double and installs it on a new handle. A call finds the double through This, is noted in
 * requests_, passes the gate, and only then has its arguments and algorithm checked.
 */
#include "rng_double.h"

#include "unexpected_member.h"

namespace pelko::testing {

rng_double::rng_double(firmware_double& fw, rng_options options) : fw_(fw), options_(options) {
    bound_.owner = this;
    bound_.protocol.GetInfo = &unexpected_member<"RNG.GetInfo">;
    bound_.protocol.GetRNG = &get_rng;
    handle_ = fw.handles().create_handle();
    fw.handles().install(handle_, &bound_.protocol);
}

EFI_STATUS EFIAPI rng_double::get_rng(EFI_RNG_PROTOCOL* This, const EFI_RNG_ALGORITHM* algorithm,
                                      UINTN length, UINT8* value) {
    rng_double& self = decltype(bound_)::owner_of(This);
    const rng_algorithm asked = algorithm == nullptr ? rng_algorithm::source_default
                                : efi::same_guid(*algorithm, EFI_RNG_ALGORITHM_RAW)
                                    ? rng_algorithm::raw
                                    : rng_algorithm::other;
    // Noted ahead of the gate, so a call that an injected failure answers still appears in
    // requests().
    self.requests_.push_back(asked);
    if (auto answer = self.fw_.protocol_call("RNG.GetRNG")) {
        return *answer;
    }
    if (value == nullptr || length == 0) {
        return EFI_INVALID_PARAMETER;
    }
    if ((asked == rng_algorithm::raw && !self.options_.offers_raw) ||
        (asked == rng_algorithm::source_default && !self.options_.offers_default) ||
        asked == rng_algorithm::other) {
        return EFI_UNSUPPORTED;
    }
    // Bytes that differ from one another and from the zero of a wipe.
    for (UINTN i = 0; i < length; ++i) {
        // The top bit keeps the byte nonzero and the low seven count across calls: 0x80 first,
        // 0xff as the 128th, then 0x80 again.
        value[i] = static_cast<UINT8>(0x80 | (self.given_.size() & 0x7f));
        self.given_.push_back(value[i]);
    }
    return EFI_SUCCESS;
}

} // namespace pelko::testing
