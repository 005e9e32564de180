#include "key_wait.h"

#include "boot_services.h"
#include "owned_event.h"
#include "system_table.h"

namespace pelko::efi {

namespace {

// The firmware's timers count in units of 100 ns.
constexpr uint64_t timer_units_per_microsecond = 10;

// WaitForEvent's index of the console's event; the timer follows it.
constexpr UINTN key_event_index = 0;

} // namespace

status await_keystroke(uint32_t timeout_us, EFI_INPUT_KEY* key) {
    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* const input = system_table->ConIn;
    if (input == nullptr) {
        return EFI_UNSUPPORTED;
    }

    owned_event timer; // closed on every return from here
    status s = timer.create(EVT_TIMER, 0);
    if (s.is_error()) {
        return s;
    }
    // A 32-bit count times 10 always fits 64 bits.
    s = set_timer(timer.get(), TimerRelative, timeout_us * timer_units_per_microsecond);
    if (s.is_error()) {
        return s;
    }

    EFI_EVENT events[] = {input->WaitForKey, timer.get()};
    UINTN index = 0;
    s = wait_for_event(2, events, &index);
    if (s.is_error()) {
        return s;
    }
    if (index != key_event_index) {
        return EFI_TIMEOUT;
    }
    return input->ReadKeyStroke(input, key);
}

} // namespace pelko::efi
