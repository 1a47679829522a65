// Manual-reset events, named or private.
//
// Stands in for CreateEventA, SetEvent, ResetEvent and PulseEvent for
// manual-reset events, the only kind the system creates. Names behave as for
// semaphores (semaphore.h). Wait with handles.h.
#pragma once

#include "platform/handles.h"

namespace platform {

// Returns null with err::invalid_handle when the name belongs to an object of
// another kind.
handle create_event(bool initially_signalled, const char* name);

// Signals the event; it stays signalled until reset_event and releases every
// waiter meanwhile.
bool set_event(handle h);
bool reset_event(handle h);

// Releases exactly the threads waiting at this moment and leaves the event
// not signalled; a thread that starts waiting afterwards is not released.
bool pulse_event(handle h);

}  // namespace platform
