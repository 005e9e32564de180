// How a protocol double is written, so that its member calls share the firmware's call log,
// phase rules and failure injection. A double owns its protocol record bound to itself and
// installs it on a handle; each member finds its double from This, enters the gate under
// "<protocol>.<member>" and then does its work:
//
//     class rng_double {
//       public:
//         explicit rng_double(firmware_double& fw) : fw_(fw) {
//             bound_.owner = this;
//             bound_.protocol.GetInfo = &unexpected_member<"RNG.GetInfo">;  // not modelled
//             bound_.protocol.GetRNG = &get_rng;
//             fw.handles().install(fw.handles().create_handle(), &bound_.protocol);
//         }
//       private:
//         static EFI_STATUS EFIAPI get_rng(EFI_RNG_PROTOCOL* This, const EFI_GUID*, UINTN n,
//                                          UINT8* out) {
//             rng_double& self = decltype(bound_)::owner_of(This);
//             if (auto answer = self.fw_.protocol_call("RNG.GetRNG")) return *answer;
//             ...
//         }
//         firmware_double& fw_;
//         bound_protocol<EFI_RNG_PROTOCOL, rng_double> bound_;
//     };
//
// A test then fails its 2nd GetRNG with fw.fail_call("RNG.GetRNG", 2, EFI_DEVICE_ERROR).
// unexpected_member (unexpected_member.h) stands for every member a double does not model.
// The firmware's own consoles (console_double.h, ConIn in event_model.h) bind their records
// the same way, which is why this header needs nothing of the firmware double.
#pragma once

namespace pelko::testing {

// A protocol record followed by a pointer to the double that serves it. The record comes
// first, so the This pointer the firmware's callers pass is the address of the whole.
template <typename Protocol, typename Owner>
struct bound_protocol {
    Protocol protocol{};
    Owner* owner = nullptr;

    static Owner& owner_of(const Protocol* This) {
        return *reinterpret_cast<const bound_protocol*>(This)->owner;
    }
};

} // namespace pelko::testing
