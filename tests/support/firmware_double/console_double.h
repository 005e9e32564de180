// A simple text output protocol that keeps every OutputString chunk exactly as the
// firmware would have received it, and can be told to refuse text from some call on.
#pragma once

#include "call_gate.h"
#include "efi_status.h"
#include "efi_text_protocols.h"
#include "protocol_double.h"

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::testing {

class console_double {
  public:
    // name labels this console's calls in the log ("ConOut", "StdErr"); every call goes
    // through the firmware's gate, so the phase rules and injected failures apply to it.
    console_double(std::string_view name, call_gate& gate);
    // A console of its own, outside any firmware double: its calls are logged in a gate of
    // its own.
    explicit console_double(std::string_view name) : console_double(name, own_gate_) {}
    console_double(const console_double&) = delete;
    console_double& operator=(const console_double&) = delete;

    EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* protocol() { return &bound_.protocol; }

    // Each OutputString call's text, without its NUL, in call order.
    const std::vector<std::u16string>& chunks() const { return chunks_; }
    // All chunks joined: what a reader of the console would see.
    std::u16string text() const;
    void clear() { chunks_.clear(); }

    // From the call with index from_call (0 = the next one) on, OutputString still records
    // its text but returns status.
    void fail_output(EFI_STATUS status, std::size_t from_call = 0);

    // A chunk longer than this without its NUL fails the test: the text was not terminated.
    static constexpr std::size_t runaway_limit = 4096;

  private:
    static console_double& owner_of(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This);
    static EFI_STATUS EFIAPI output_string(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, CHAR16* text);
    EFI_STATUS refuse(std::string_view member);

    bound_protocol<EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL, console_double> bound_;
    SIMPLE_TEXT_OUTPUT_MODE mode_{};
    std::string name_;
    call_gate own_gate_;
    call_gate& gate_;
    std::vector<std::u16string> chunks_;
    std::size_t output_calls_ = 0;
    std::size_t fail_from_ = std::numeric_limits<std::size_t>::max();
    EFI_STATUS fail_status_ = EFI_SUCCESS;
};

} // namespace pelko::testing
