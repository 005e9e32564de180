// A protocol member that a double does not model, as one function pointer: a call fails the
// test under the member's name, after the gate has recorded it (an injected failure still
// answers it). The member's signature comes from the slot it is assigned to:
//     protocol.Flush = &unexpected_member<"File.Flush">;
#pragma once

#include "firmware_double.h"

#include <algorithm>
#include <cstddef>

namespace pelko::testing {

template <std::size_t N>
struct member_name {
    char text[N];
    constexpr member_name(const char (&name)[N]) { std::copy_n(name, N, text); }
};

template <member_name Name, typename Protocol, typename... Arguments>
EFI_STATUS EFIAPI unexpected_member(Protocol*, Arguments...) {
    return firmware_double::active().unexpected_protocol_call(Name.text);
}

} // namespace pelko::testing
