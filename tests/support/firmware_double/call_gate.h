// The one door every firmware call of a test goes through: boot and runtime services,
// console output and the members of protocol doubles. It records the call by name, enforces
// what the firmware allows in its current phase, and hands out the failures a test injected
// by name and occurrence. A call that the gate answers does nothing else.
#pragma once

#include "call_log.h"
#include "efi_status.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pelko::testing {

// What the firmware still offers: everything; after the first ExitBootServices call, whatever
// its result, only GetMemoryMap, ExitBootServices and the runtime services; once boot services
// have ended, only the runtime services.
enum class firmware_phase { boot_services, exit_attempted, boot_services_ended };

enum class call_kind { boot_service, runtime_service, protocol_member, console_output };

class call_gate {
  public:
    // Records the call and answers it when the call must not go on: with the injected failure
    // due for this occurrence, or (after failing the test) with EFI_UNSUPPORTED when the
    // firmware no longer offers the call in its phase. nullopt: the call goes on.
    std::optional<EFI_STATUS> enter(std::string_view name, call_kind kind);

    // The occurrence-th call of name (1 for the first of the double's life) returns status.
    void fail(std::string_view name, std::size_t occurrence, EFI_STATUS status);
    // Every call of name from now on returns status.
    void fail_every(std::string_view name, EFI_STATUS status);
    // How often name has been called so far.
    std::size_t occurrences(std::string_view name) const;

    firmware_phase phase() const { return phase_; }
    void end_boot_services() { phase_ = firmware_phase::boot_services_ended; }

    const call_log& log() const { return log_; }

  private:
    bool allowed(std::string_view name, call_kind kind) const;

    call_log log_;
    firmware_phase phase_ = firmware_phase::boot_services;
    std::map<std::string, std::size_t, std::less<>> counts_;
    std::map<std::pair<std::string, std::size_t>, EFI_STATUS> failures_;
    std::map<std::string, EFI_STATUS, std::less<>> every_;
};

} // namespace pelko::testing
