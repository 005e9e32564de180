/*
 * Runs events, timers and key strokes on now_, a counter that only advance, stall and
 * wait_for_event move. Moving it signals nothing by itself: fire_timers turns due triggers into
 * signals, and wait_for_event and check_event call it before they look at ready. An event handle
 * is the address of its event object, which events_ owns until close_event. The key event is a
 * member instead, and its readiness comes from keys_, so WaitForKey and ReadKeyStroke agree on the
 * same queue.
 */
#include "event_model.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace pelko::testing {

event_model::event_model(call_gate& gate) : gate_(gate) {
    // EVT_NOTIFY_WAIT without EVT_TIMER lets the key event be waited for and checked, while
    // set_timer rejects it.
    key_event_.is_key = true;
    key_event_.type = EVT_NOTIFY_WAIT;
    input_.owner = this;
    input_.protocol.Reset = &event_model::reset;
    input_.protocol.ReadKeyStroke = &event_model::read_key_stroke;
    input_.protocol.WaitForKey = &key_event_;
}

void event_model::queue_key(EFI_INPUT_KEY key, UINT64 at) {
    // upper_bound puts a key behind those with the same time, so ties keep the order in which they
    // were queued: a key at 50 added to 10, 50, 90 becomes the third of four.
    const auto later = std::upper_bound(keys_.begin(), keys_.end(), at,
                                        [](UINT64 t, const queued_key& k) { return t < k.at; });
    keys_.insert(later, {key, at});
}

std::vector<EFI_EVENT> event_model::open_events() const {
    std::vector<EFI_EVENT> out;
    // The map is ordered by address, so the result does not follow the order of creation.
    for (const auto& [handle, e] : events_) {
        out.push_back(handle);
    }
    return out;
}

std::optional<UINT64> event_model::last_timer_setting(EFI_EVENT handle) const {
    const auto found = events_.find(handle);
    return found == events_.end() ? std::nullopt : found->second->last_setting;
}

event_model::event* event_model::find(EFI_EVENT handle, const char* service) {
    // The handle is only compared until the map is known to hold it, so a closed or invented one
    // fails the test instead of being dereferenced.
    if (handle == &key_event_) {
        return &key_event_;
    }
    const auto found = events_.find(handle);
    if (found == events_.end()) {
        ADD_FAILURE() << service << " of " << handle << ", which is no open event";
        return nullptr;
    }
    return found->second.get();
}

void event_model::fire_timers() {
    for (auto& [handle, e] : events_) {
        if (e->trigger && *e->trigger <= now_) {
            e->signalled = true;
            if (e->period != 0) {
                // Missed periods merge into one signal and the trigger ends up past now_: trigger
                // 10, period 10 and now_ 35 give 40.
                while (*e->trigger <= now_) {
                    *e->trigger += e->period;
                }
            } else {
                e->trigger.reset();
            }
        }
    }
}

bool event_model::ready(const event& e) const {
    if (e.is_key) {
        return !keys_.empty() && keys_.front().at <= now_;
    }
    return e.signalled;
}

std::optional<UINT64> event_model::next_firing(const event& e) const {
    if (e.is_key) {
        return keys_.empty() ? std::nullopt : std::optional<UINT64>(keys_.front().at);
    }
    return e.trigger;
}

EFI_STATUS event_model::create_event(UINT32 type, EFI_TPL, EFI_EVENT_NOTIFY notify, VOID*,
                                     EFI_EVENT* handle) {
    if (handle == nullptr || (type & ~(EVT_TIMER | EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) != 0) {
        return EFI_INVALID_PARAMETER;
    }
    if ((type & (EVT_NOTIFY_WAIT | EVT_NOTIFY_SIGNAL)) != 0 || notify != nullptr) {
        ADD_FAILURE() << "CreateEvent with a notification function: not modelled";
        return EFI_UNSUPPORTED;
    }
    auto e = std::make_unique<event>();
    e->type = type;
    *handle = e.get();
    // std::move is only a cast, so e.get() still yields the key before the assignment empties e.
    events_[e.get()] = std::move(e);
    return EFI_SUCCESS;
}

EFI_STATUS event_model::set_timer(EFI_EVENT handle, EFI_TIMER_DELAY type, UINT64 trigger_time) {
    event* e = find(handle, "SetTimer");
    if (e == nullptr || (e->type & EVT_TIMER) == 0 || type > TimerRelative) {
        return EFI_INVALID_PARAMETER;
    }
    // Recorded for a cancel too. signalled is left alone, so a signal already raised survives the
    // new setting.
    e->last_setting = trigger_time;
    e->period = 0;
    e->trigger.reset();
    if (type == TimerRelative) {
        e->trigger = now_ + trigger_time;
    } else if (type == TimerPeriodic) {
        // A period of 0 means a one-shot timer to fire_timers, so a periodic timer given 0 gets
        // the shortest period, one tick.
        e->period = trigger_time == 0 ? 1 : trigger_time;
        e->trigger = now_ + e->period;
    }
    return EFI_SUCCESS;
}

EFI_STATUS event_model::wait_for_event(UINTN count, EFI_EVENT* handles, UINTN* index) {
    if (count == 0 || handles == nullptr || index == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    std::vector<event*> waited;
    for (UINTN i = 0; i < count; ++i) {
        event* e = find(handles[i], "WaitForEvent");
        if (e == nullptr || (e->type & EVT_NOTIFY_SIGNAL) != 0) {
            *index = i;
            return EFI_INVALID_PARAMETER;
        }
        waited.push_back(e);
    }
    for (;;) {
        fire_timers();
        // The lowest index wins when several events are ready. Only that one is reset; the others
        // keep their signal for a later call. The key event stays ready as long as an arrived key
        // is in the queue.
        for (UINTN i = 0; i < count; ++i) {
            if (ready(*waited[i])) {
                waited[i]->signalled = false;
                *index = i;
                return EFI_SUCCESS;
            }
        }
        std::optional<UINT64> next;
        for (const event* e : waited) {
            const auto at = next_firing(*e);
            if (at && (!next || *at < *next)) {
                next = at;
            }
        }
        if (!next) {
            ADD_FAILURE() << "WaitForEvent on events of which none can ever fire: it would "
                             "wait for ever";
            return EFI_UNSUPPORTED;
        }
        // Nothing waited for is ready yet, so the clock jumps to the earliest firing: with now_ 10
        // and triggers at 30 and 80 it becomes 30, and the next pass returns.
        now_ = std::max(now_, *next);
    }
}

EFI_STATUS event_model::signal_event(EFI_EVENT handle) {
    event* e = find(handle, "SignalEvent");
    if (e == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    e->signalled = true;
    return EFI_SUCCESS;
}

EFI_STATUS event_model::check_event(EFI_EVENT handle) {
    event* e = find(handle, "CheckEvent");
    if (e == nullptr || (e->type & EVT_NOTIFY_SIGNAL) != 0) {
        return EFI_INVALID_PARAMETER;
    }
    fire_timers();
    if (!ready(*e)) {
        return EFI_NOT_READY;
    }
    e->signalled = false;
    return EFI_SUCCESS;
}

EFI_STATUS event_model::close_event(EFI_EVENT handle) {
    if (handle == &key_event_) {
        ADD_FAILURE() << "CloseEvent of ConIn's WaitForKey, which belongs to the firmware";
        return EFI_INVALID_PARAMETER;
    }
    if (events_.erase(handle) == 0) {
        ADD_FAILURE() << "CloseEvent of " << handle << ", which is no open event";
        return EFI_INVALID_PARAMETER;
    }
    return EFI_SUCCESS;
}

EFI_STATUS event_model::stall(UINTN us) {
    // Timers that fall due during the stall are signalled at the next wait or check.
    now_ += microseconds(us);
    return EFI_SUCCESS;
}

event_model& event_model::owner_of(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This) {
    return decltype(input_)::owner_of(This);
}

EFI_STATUS EFIAPI event_model::reset(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This, BOOLEAN) {
    event_model& self = owner_of(This);
    if (const auto answer = self.gate_.enter("ConIn.Reset", call_kind::protocol_member)) {
        return *answer;
    }
    // Drops only keys that have already arrived; one queued for a later time can still be read
    // after the reset.
    while (!self.keys_.empty() && self.keys_.front().at <= self.now_) {
        self.keys_.pop_front();
    }
    return EFI_SUCCESS;
}

EFI_STATUS EFIAPI event_model::read_key_stroke(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* This,
                                               EFI_INPUT_KEY* key) {
    event_model& self = owner_of(This);
    if (const auto answer = self.gate_.enter("ConIn.ReadKeyStroke", call_kind::protocol_member)) {
        return *answer;
    }
    if (key == nullptr) {
        return EFI_INVALID_PARAMETER;
    }
    if (!self.ready(self.key_event_)) {
        return EFI_NOT_READY;
    }
    *key = self.keys_.front().key;
    self.keys_.pop_front();
    return EFI_SUCCESS;
}

} // namespace pelko::testing
