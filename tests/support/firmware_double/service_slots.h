// Compile-time plumbing that turns one slot of a firmware service table into a trampoline:
// the slot's function type gives the hook's signature, and the slot's position in its table
// gives the service name under which calls are recorded and hooks are found.
#pragma once

#include "efi_boot_services.h"
#include "efi_runtime_services.h"

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>
#include <type_traits>

namespace pelko::testing {

// Service names in table order, one per pointer-sized slot after the header.
std::span<const std::string_view> service_names(const EFI_BOOT_SERVICES*);
std::span<const std::string_view> service_names(const EFI_RUNTIME_SERVICES*);

template <typename MemberPointer>
struct slot_member;
template <typename Table, typename Fn>
struct slot_member<Fn Table::*> {
    using table = Table;
    using function = Fn;
};

template <auto Slot>
using slot_table = typename slot_member<decltype(Slot)>::table;
template <auto Slot>
using slot_function = typename slot_member<decltype(Slot)>::function;

template <auto Slot>
std::string_view slot_name() {
    using table = slot_table<Slot>;
    static const table probe{};
    const auto offset = static_cast<std::size_t>(reinterpret_cast<const char*>(&(probe.*Slot)) -
                                                 reinterpret_cast<const char*>(&probe));
    const auto index = (offset - sizeof(EFI_TABLE_HEADER)) / sizeof(void*);
    return service_names(&probe)[index];
}

// The signature of a service without its calling-convention attribute, for the hook. The
// two services with variable argument lists hand their hooks the fixed arguments only.
template <typename Fn>
struct service_signature;
template <typename R, typename... A>
struct service_signature<R (*)(A...)> {
    using result = R;
    using hook = std::function<R(A...)>;
};
template <typename R, typename... A>
struct service_signature<R (*)(A..., ...)> {
    using result = R;
    using hook = std::function<R(A...)>;
};

template <auto Slot>
using service_hook = typename service_signature<slot_function<Slot>>::hook;

// What a service returns when the double answers it with status instead of running it:
// the status where the service returns one, nothing or zero where it does not.
template <typename R>
R answer_as(EFI_STATUS status) {
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (std::is_same_v<R, EFI_STATUS>) {
        return status;
    } else {
        return R{};
    }
}

} // namespace pelko::testing
