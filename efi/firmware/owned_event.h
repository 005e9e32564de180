// An event with one owner: CloseEvent when the guard ends, unless disarmed. Non-copyable,
// movable, no virtual functions.
//     owned_event timer;
//     status s = timer.create(EVT_TIMER, 0);
//     if (s.is_error()) return s;
//     s = set_timer(timer.get(), TimerRelative, ticks);   // closed on every return from here
#pragma once

#include "boot_services.h"
#include "efi_status.h"

namespace pelko::efi {

class owned_event {
  public:
    constexpr owned_event() = default;
    ~owned_event() { reset(); }

    owned_event(const owned_event&) = delete;
    owned_event& operator=(const owned_event&) = delete;
    owned_event(owned_event&& other) : event_(other.event_) { other.event_ = nullptr; }
    owned_event& operator=(owned_event&& other) {
        if (this != &other) {
            reset();
            event_ = other.event_;
            other.event_ = nullptr;
        }
        return *this;
    }

    // Closes the event held, if any, then creates one without a notification function.
    status create(UINT32 type, EFI_TPL notify_tpl) {
        reset();
        return create_event(type, notify_tpl, &event_);
    }

    EFI_EVENT get() const { return event_; }
    explicit operator bool() const { return event_ != nullptr; }

    // Forgets the event without a firmware call.
    void disarm() { event_ = nullptr; }
    // Closes the event now.
    void reset() {
        if (event_ != nullptr) {
            close_event(event_);
            event_ = nullptr;
        }
    }

  private:
    EFI_EVENT event_ = nullptr;
};

} // namespace pelko::efi
