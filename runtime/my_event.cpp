/*
 * Wraps a platform event and can start a thread that waits on it. The constructor creates the
 * event and, given a callback, starts ThreadProc with the object itself as argument. That thread
 * blocks until its wait ends, prints the result and, if asked, queues the callback to itself as an
 * APC. Signalling, resetting and polling act directly on the handle, so the thread and outside
 * callers share only the event.
 */
#include "runtime/my_event.h"

#include "platform/event.h"
#include "platform/thread.h"
#include "runtime/console_report.h"
#include "runtime/my_exception.h"

myEvent::myEvent(const std::string& name, callback_type callback, std::uint32_t scheduleCallback) {
    handle = platform::create_event(false, name.c_str());
    if (handle == nullptr) throw system_failure("CreateEvent() in myEvent::myEvent() failed");
    this->callback = callback;
    if (callback == nullptr) {
        callbackThread = nullptr;
        return;
    }
    // Stored before the thread starts, because ThreadProc reads both callback fields at once.
    // Without a callback this line isn't reached and the field stays 0.
    this->scheduleCallback = scheduleCallback;
    callbackThread = platform::create_thread(0, &myEvent::ThreadProc, this, 0, &callbackThreadId);
    if (callbackThread == nullptr) {
        // The failure is built before the handle is closed, since closing could replace the
        // thread's last error. The handle must be closed here because a throwing constructor never
        // runs the destructor.
        myException failure = system_failure("CreateThread() in myEvent::myEvent() failed");
        platform::close_handle(handle);
        throw failure;
    }
}

myEvent::~myEvent() {
    if (callbackThread != nullptr) platform::close_handle(callbackThread);
    platform::close_handle(handle);
}

bool myEvent::waitForEvent() {
    // A timeout of 0 makes this a poll; the alertable flag lets callbacks queued to the caller run
    // inside it.
    const std::uint32_t result = platform::wait_for_single_object_ex(handle, 0, true);
    if (result == platform::wait_result::failed) {
        throw system_failure("WaitForSingleObjectEx() in myEvent::waitForEvent() failed");
    }
    return result != platform::wait_result::timeout;
}

void myEvent::setEvent() {
    if (!platform::set_event(handle)) throw system_failure("SetEvent() in myEvent::setEvent() failed");
}

void myEvent::resetEvent() {
    if (!platform::reset_event(handle)) throw system_failure("ResetEvent() in myEvent::resetEvent() failed");
}

void myEvent::pulseEvent() {
    if (!platform::pulse_event(handle)) throw system_failure("PulseEvent() in myEvent::pulseEvent() failed");
}

std::uint32_t myEvent::ThreadProc(void* raw) {
    auto* event = static_cast<myEvent*>(raw);
    // Read before the wait: once the event is signalled its owner may go.
    const callback_type callback = event->callback;
    // Only the exact value 1 schedules the callback; 2, for example, just reports the wait.
    const bool schedule = event->scheduleCallback == 1;
    const std::uint32_t result = platform::wait_for_single_object_ex(event->handle, platform::infinite, true);
    if (result == platform::wait_result::failed) {
        // Nobody on this thread could catch it: report and end the thread.
        system_failure("WaitForSingleObjectEx() in myEvent::ThreadProc() failed").report();
        return 0;
    }
    switch (result) {
    case platform::wait_result::object_0:
        console_report("the state of the specified event object is signaled.\n");
        break;
    case platform::wait_result::abandoned:
        console_report(
            "The specified object is a mutex object that was not released by the thread\n"
            "that owned the mutex object before the owning thread terminated.\n"
            "Ownership of the mutex object is granted to the calling thread, \n"
            "and the mutex is set to nonsignaled.\n");
        break;
    case platform::wait_result::io_completion:
        console_report("One or more I/O completion routines are queued for execution.\n");
        break;
    case platform::wait_result::timeout:
        console_report("The time-out interval elapsed, and the object's state is nonsignaled.\n");
        break;
    default:
        break;
    }
    if (schedule) {
        console_report("schedule the callback...\n");
        // The callback gets the event's address as an integer, and this thread is its own target,
        // so nothing runs until it next waits alertably.
        if (!platform::queue_user_apc(callback, platform::current_thread(),
                                      reinterpret_cast<std::uintptr_t>(event))) {
            system_failure("QueueUserAPC() in myEvent::ThreadProc() failed").report();
            return 0;
        }
        // This alertable sleep is where the queued callback runs; it has no time limit and returns
        // once the callback has run.
        platform::sleep_ex(platform::infinite, true);
    }
    return 0;
}
