/*
 * Answers a text output protocol's calls on behalf of a C++ object. The protocol's functions carry
 * no context, so each one gets its console_double back from This through bound_ and then asks the
 * gate. An answer from the gate is returned at once; otherwise OutputString stores its text as one
 * chunk, and the other members fail the test through refuse.
 */
#include "console_double.h"

#include <gtest/gtest.h>

namespace pelko::testing {

console_double::console_double(std::string_view name, call_gate& gate) : name_(name), gate_(gate) {
    auto& p = bound_.protocol;
    bound_.owner = this;
    p.Reset = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, BOOLEAN)
                  EFIAPI { return owner_of(This).refuse("Reset"); };
    p.OutputString = &console_double::output_string;
    p.TestString = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, CHAR16*)
                       EFIAPI { return owner_of(This).refuse("TestString"); };
    p.QueryMode = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN, UINTN*, UINTN*)
                      EFIAPI { return owner_of(This).refuse("QueryMode"); };
    p.SetMode = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN)
                    EFIAPI { return owner_of(This).refuse("SetMode"); };
    p.SetAttribute = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN)
                         EFIAPI { return owner_of(This).refuse("SetAttribute"); };
    p.ClearScreen = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This)
                        EFIAPI { return owner_of(This).refuse("ClearScreen"); };
    p.SetCursorPosition = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, UINTN, UINTN)
                              EFIAPI { return owner_of(This).refuse("SetCursorPosition"); };
    p.EnableCursor = [](EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This, BOOLEAN)
                         EFIAPI { return owner_of(This).refuse("EnableCursor"); };
    // One mode makes 0 the only valid mode number, which is what mode_ starts with.
    mode_.MaxMode = 1;
    mode_.CursorVisible = 1;
    p.Mode = &mode_;
}

std::u16string console_double::text() const {
    std::u16string all;
    for (const auto& chunk : chunks_) {
        all += chunk;
    }
    return all;
}

void console_double::fail_output(EFI_STATUS status, std::size_t from_call) {
    fail_status_ = status;
    // Turns the relative index into an absolute one: after 3 calls, from_call 2 gives 5, so the
    // next two calls still succeed and those after them return status.
    fail_from_ = output_calls_ + from_call;
}

console_double& console_double::owner_of(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This) {
    return decltype(bound_)::owner_of(This);
}

EFI_STATUS EFIAPI console_double::output_string(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* This,
                                                CHAR16* text) {
    console_double& self = owner_of(This);
    // A call the gate answers leaves no chunk and is not counted in output_calls_.
    if (const auto answer =
            self.gate_.enter(self.name_ + ".OutputString", call_kind::console_output)) {
        return *answer;
    }
    const std::size_t call = self.output_calls_++;
    std::u16string chunk;
    if (text == nullptr) {
        ADD_FAILURE() << self.name_ << ".OutputString called with a NULL string";
        return EFI_INVALID_PARAMETER;
    }
    while (*text != 0) {
        // The limit is tested only when a further unit is not NUL: 4096 units and then the NUL
        // pass, a 4097th unit fails the test. The cut chunk is still stored.
        if (chunk.size() == runaway_limit) {
            ADD_FAILURE() << self.name_ << ".OutputString: no NUL within " << runaway_limit
                          << " units";
            break;
        }
        chunk.push_back(*text++);
    }
    self.chunks_.push_back(std::move(chunk));
    return call >= self.fail_from_ ? self.fail_status_ : EFI_SUCCESS;
}

EFI_STATUS console_double::refuse(std::string_view member) {
    const std::string call = name_ + "." + std::string(member);
    // Asking the gate first lets an injected failure be returned without failing the test.
    if (const auto answer = gate_.enter(call, call_kind::console_output)) {
        return *answer;
    }
    ADD_FAILURE() << "unexpected console call " << call;
    return EFI_UNSUPPORTED;
}

} // namespace pelko::testing
