// The firmware's events on a simulated clock, and the console input whose keys arrive at
// times the test chooses. Nothing here waits: a wait moves the clock on to the first moment
// one of its events fires.
#pragma once

#include "call_gate.h"
#include "efi_boot_services.h"
#include "efi_text_protocols.h"
#include "protocol_double.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace pelko::testing {

// The clock counts in the firmware's timer unit, 100 ns.
constexpr UINT64 ticks_per_microsecond = 10;
constexpr UINT64 microseconds(UINT64 us) {
    return us * ticks_per_microsecond;
}

class event_model {
  public:
    // ConIn's calls go through gate as "ConIn.<member>".
    explicit event_model(call_gate& gate);
    event_model(const event_model&) = delete;
    event_model& operator=(const event_model&) = delete;

    UINT64 now() const { return now_; }
    void advance(UINT64 ticks) { now_ += ticks; }

    // A key stroke that becomes readable at the given time (default: at once). Keys are read
    // in the order of their times.
    void queue_key(EFI_INPUT_KEY key, UINT64 at);
    void queue_key(EFI_INPUT_KEY key) { queue_key(key, now_); }
    std::size_t keys_left() const { return keys_.size(); }

    EFI_SIMPLE_TEXT_INPUT_PROTOCOL* console_input() { return &input_.protocol; }

    // Events created through CreateEvent and not closed yet (the firmware's own not counted).
    std::vector<EFI_EVENT> open_events() const;
    // The relative trigger time SetTimer last gave an event (a test of the conversion).
    std::optional<UINT64> last_timer_setting(EFI_EVENT event) const;

    // The services.
    EFI_STATUS create_event(UINT32 type, EFI_TPL notify_tpl, EFI_EVENT_NOTIFY notify, VOID* context,
                            EFI_EVENT* event);
    EFI_STATUS set_timer(EFI_EVENT event, EFI_TIMER_DELAY type, UINT64 trigger_time);
    EFI_STATUS wait_for_event(UINTN count, EFI_EVENT* events, UINTN* index);
    EFI_STATUS signal_event(EFI_EVENT event);
    EFI_STATUS check_event(EFI_EVENT event);
    EFI_STATUS close_event(EFI_EVENT event);
    EFI_STATUS stall(UINTN microseconds);

  private:
    struct event {
        UINT32 type = 0;
        bool signalled = false;
        bool is_key = false;
        std::optional<UINT64> trigger;
        UINT64 period = 0;
        std::optional<UINT64> last_setting;
    };
    struct queued_key {
        EFI_INPUT_KEY key;
        UINT64 at;
    };

    event* find(EFI_EVENT handle, const char* service);
    void fire_timers();
    bool ready(const event& e) const;
    std::optional<UINT64> next_firing(const event& e) const;

    static event_model& owner_of(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This);
    static EFI_STATUS EFIAPI reset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This, BOOLEAN extended);
    static EFI_STATUS EFIAPI read_key_stroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This,
                                             EFI_INPUT_KEY* key);

    call_gate& gate_;
    UINT64 now_ = 0;
    std::map<EFI_EVENT, std::unique_ptr<event>> events_;
    std::deque<queued_key> keys_;
    event key_event_;
    bound_protocol<EFI_SIMPLE_TEXT_INPUT_PROTOCOL, event_model> input_;
};

} // namespace pelko::testing
