/*
 * Decides for each firmware call whether it goes on or gets a status at once, from the current
 * phase and the failures a test has set up. Every call passes through enter, which logs and counts
 * it before judging it, so refused and failed calls show up in the log and the counts too. The
 * phase moves on at the first ExitBootServices call, and end_boot_services sets the last one.
 */
#include "call_gate.h"

#include <gtest/gtest.h>

namespace pelko::testing {

bool call_gate::allowed(std::string_view name, call_kind kind) const {
    switch (phase_) {
    case firmware_phase::boot_services:
        return true;
    case firmware_phase::exit_attempted:
        // Protocol members and console output are refused from here on, along with the other boot
        // services.
        return kind == call_kind::runtime_service ||
               (kind == call_kind::boot_service &&
                (name == "GetMemoryMap" || name == "ExitBootServices"));
    case firmware_phase::boot_services_ended:
        return kind == call_kind::runtime_service;
    }
    return false;
}

std::optional<EFI_STATUS> call_gate::enter(std::string_view name, call_kind kind) {
    log_.record(name);
    const std::size_t occurrence = ++counts_[std::string(name)];
    if (!allowed(name, kind)) {
        ADD_FAILURE() << name
                      << (phase_ == firmware_phase::exit_attempted
                              ? " called after ExitBootServices was called"
                              : " called after boot services ended");
        return EFI_UNSUPPORTED;
    }
    // This follows the phase check, so the first exit call is itself allowed, and precedes the
    // injected failures, so an exit made to fail still narrows what may be called next.
    if (kind == call_kind::boot_service && name == "ExitBootServices" &&
        phase_ == firmware_phase::boot_services) {
        phase_ = firmware_phase::exit_attempted;
    }
    // A failure set for this exact occurrence wins over one set for every call of the name.
    if (const auto due = failures_.find({std::string(name), occurrence}); due != failures_.end()) {
        return due->second;
    }
    if (const auto every = every_.find(name); every != every_.end()) {
        return every->second;
    }
    return std::nullopt;
}

void call_gate::fail(std::string_view name, std::size_t occurrence, EFI_STATUS status) {
    if (occurrence == 0) {
        ADD_FAILURE() << "occurrences count from 1: " << name << " #0 never happens";
    }
    failures_[{std::string(name), occurrence}] = status;
}

void call_gate::fail_every(std::string_view name, EFI_STATUS status) {
    every_[std::string(name)] = status;
}

std::size_t call_gate::occurrences(std::string_view name) const {
    // Looking up with find avoids adding a zero count for a name that was never called.
    const auto found = counts_.find(name);
    return found == counts_.end() ? 0 : found->second;
}

} // namespace pelko::testing
