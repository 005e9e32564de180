// A TCG2 protocol on a handle of its own whose GetEventLog ("TCG2.GetEventLog") reports, for
// each log format the test offers, the log it laid out (tcg_event_log.h): its first byte and
// its last entry, LastEntry 0 for an empty log. A format not offered is refused with
// EFI_INVALID_PARAMETER; a test may also give the two addresses as they are, for a firmware
// that reports them wrongly. The log's bytes are kept by the double at a fixed place.
//
//     tcg2_double tpm(fw);
//     tpm.offer(EFI_TCG2_EVENT_LOG_FORMAT_TCG_2, log.bytes(), last_offset);
#pragma once

#include "efi_tcg2.h"
#include "firmware_double.h"
#include "protocol_double.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace pelko::testing {

class tcg2_double {
  public:
    explicit tcg2_double(firmware_double& fw);
    tcg2_double(const tcg2_double&) = delete;
    tcg2_double& operator=(const tcg2_double&) = delete;

    EFI_HANDLE handle() const { return handle_; }
    EFI_TCG2_PROTOCOL* protocol() { return &bound_.protocol; }

    // The log of format: its bytes and the offset of its last entry (none: LastEntry 0).
    void offer(EFI_TCG2_EVENT_LOG_FORMAT format, std::vector<uint8_t> log,
               std::optional<std::size_t> last_entry);
    // The two addresses GetEventLog reports for format, exactly as given.
    void offer_addresses(EFI_TCG2_EVENT_LOG_FORMAT format, EFI_PHYSICAL_ADDRESS location,
                         EFI_PHYSICAL_ADDRESS last_entry);
    // The bytes offered for format, at the address GetEventLog reports.
    const std::vector<uint8_t>& log(EFI_TCG2_EVENT_LOG_FORMAT format) const;
    // The formats GetEventLog was asked for, in order.
    const std::vector<EFI_TCG2_EVENT_LOG_FORMAT>& requests() const { return requests_; }

  private:
    struct offered {
        std::vector<uint8_t> bytes;
        EFI_PHYSICAL_ADDRESS location;
        EFI_PHYSICAL_ADDRESS last_entry;
    };

    static EFI_STATUS EFIAPI get_event_log(EFI_TCG2_PROTOCOL* This,
                                           EFI_TCG2_EVENT_LOG_FORMAT format,
                                           EFI_PHYSICAL_ADDRESS* location,
                                           EFI_PHYSICAL_ADDRESS* last_entry, BOOLEAN* truncated);

    firmware_double& fw_;
    bound_protocol<EFI_TCG2_PROTOCOL, tcg2_double> bound_;
    EFI_HANDLE handle_ = nullptr;
    std::map<EFI_TCG2_EVENT_LOG_FORMAT, offered> logs_;
    std::vector<EFI_TCG2_EVENT_LOG_FORMAT> requests_;
};

} // namespace pelko::testing
