/*
 * Plays a TPM's event-log service from a map keyed by log format. Tests fill the map through
 * offer() or offer_addresses(), and GetEventLog copies the stored addresses out after noting the
 * request and passing the gate.
 */
#include "tcg2_double.h"

#include "unexpected_member.h"

namespace pelko::testing {

tcg2_double::tcg2_double(firmware_double& fw) : fw_(fw) {
    bound_.owner = this;
    EFI_TCG2_PROTOCOL& p = bound_.protocol;
    // Members without a model still get a function, so calling one fails the test by name instead
    // of jumping through a null pointer.
    p.GetCapability = &unexpected_member<"TCG2.GetCapability">;
    p.GetEventLog = &get_event_log;
    p.HashLogExtendEvent = &unexpected_member<"TCG2.HashLogExtendEvent">;
    p.SubmitCommand = &unexpected_member<"TCG2.SubmitCommand">;
    p.GetActivePcrBanks = &unexpected_member<"TCG2.GetActivePcrBanks">;
    p.SetActivePcrBanks = &unexpected_member<"TCG2.SetActivePcrBanks">;
    p.GetResultOfSetActivePcrBanks = &unexpected_member<"TCG2.GetResultOfSetActivePcrBanks">;
    handle_ = fw.handles().create_handle();
    fw.handles().install(handle_, &bound_.protocol);
}

void tcg2_double::offer(EFI_TCG2_EVENT_LOG_FORMAT format, std::vector<uint8_t> log,
                        std::optional<std::size_t> last_entry) {
    // Offering a format again replaces its earlier log, and addresses already reported for it no
    // longer hold.
    offered& o = logs_[format];
    // The move comes before data() is read, so the address is that of the kept buffer. Map nodes
    // do not move, so offering other formats leaves it valid.
    o.bytes = std::move(log);
    // The firmware's addresses are physical and 64 bits wide; the test's memory is the
    // loader's view of them.
    o.location = reinterpret_cast<uintptr_t>(o.bytes.data());
    // With the log at 0x1000, offset 0x40 gives 0x1040; offset 0 gives 0x1000, which is distinct
    // from the 0 of no entry.
    o.last_entry = last_entry ? o.location + *last_entry : 0;
}

void tcg2_double::offer_addresses(EFI_TCG2_EVENT_LOG_FORMAT format, EFI_PHYSICAL_ADDRESS location,
                                  EFI_PHYSICAL_ADDRESS last_entry) {
    // Leaves bytes alone: log() returns what offer() stored earlier, or an empty vector.
    offered& o = logs_[format];
    o.location = location;
    o.last_entry = last_entry;
}

const std::vector<uint8_t>& tcg2_double::log(EFI_TCG2_EVENT_LOG_FORMAT format) const {
    // Throws std::out_of_range for a format that was not offered.
    return logs_.at(format).bytes;
}

EFI_STATUS EFIAPI tcg2_double::get_event_log(EFI_TCG2_PROTOCOL* This,
                                             EFI_TCG2_EVENT_LOG_FORMAT format,
                                             EFI_PHYSICAL_ADDRESS* location,
                                             EFI_PHYSICAL_ADDRESS* last_entry, BOOLEAN* truncated) {
    tcg2_double& self = decltype(bound_)::owner_of(This);
    self.requests_.push_back(format);
    if (auto answer = self.fw_.protocol_call("TCG2.GetEventLog")) {
        return *answer;
    }
    const auto found = self.logs_.find(format);
    if (found == self.logs_.end() || location == nullptr || last_entry == nullptr ||
        truncated == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    *location = found->second.location;
    *last_entry = found->second.last_entry;
    *truncated = 0;
    return EFI_SUCCESS;
}

} // namespace pelko::testing
