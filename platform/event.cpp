/*
 * Implements manual-reset events on the shared kernel object. A flag keeps the event signalled,
 * while a pulse counter, which a waiter compares with its value at the start of the wait, releases
 * threads already blocked. Both change under the object's mutex, and the notification follows.
 */
#include "platform/event.h"

#include "platform/errors.h"
#include "platform/kernel_object.h"

namespace platform {
namespace {

struct event_object final : kernel_object {
    explicit event_object(bool set) : kernel_object(kind::event), is_set(set) {}
    // Leaves the flag as it is, so one set can release many waiters.
    bool take() override { return is_set; }

    bool is_set;
};

event_object* as_event(handle h) {
    if (h == nullptr || h->type != kernel_object::kind::event) {
        set_last_error(err::invalid_handle);
        return nullptr;
    }
    return static_cast<event_object*>(h);
}

}  // namespace

handle create_event(bool initially_signalled, const char* name) {
    return open_or_register(name, kernel_object::kind::event,
                            [&] { return new event_object(initially_signalled); });
}

bool set_event(handle h) {
    event_object* event = as_event(h);
    if (event == nullptr) return false;
    {
        std::lock_guard lock(event->mutex);
        event->is_set = true;
        ++event->pulses;  // the waiters present are released even if a reset follows at once
    }
    event->changed.notify_all();
    return true;
}

bool reset_event(handle h) {
    event_object* event = as_event(h);
    if (event == nullptr) return false;
    std::lock_guard lock(event->mutex);
    event->is_set = false;
    return true;
}

bool pulse_event(handle h) {
    event_object* event = as_event(h);
    if (event == nullptr) return false;
    {
        std::lock_guard lock(event->mutex);
        event->is_set = false;
        // A waiter that blocked at count 4 sees 5 and returns although the flag is false; a later
        // one starts from 5 and stays blocked.
        ++event->pulses;
    }
    event->changed.notify_all();
    return true;
}

}  // namespace platform
