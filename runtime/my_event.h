// myEvent: a manual-reset event, optionally with a callback thread that
// waits for it, reports the wait's result on the console (console_report.h)
// and, when scheduleCallback is 1, runs the callback once on itself.
//
// setEvent, resetEvent and pulseEvent may be called from any thread;
// waitForEvent never blocks. Failures throw myException. The destructor does
// not stop a callback thread that is still waiting: the event must outlive it
// or be signalled first.
#pragma once

#include <cstdint>
#include <string>

#include "platform/handles.h"

class myEvent {
public:
    using callback_type = void (*)(std::uintptr_t eventAddress);

    myEvent(const std::string& name, callback_type callback, std::uint32_t scheduleCallback);
    virtual ~myEvent();
    myEvent(const myEvent&) = delete;
    myEvent& operator=(const myEvent&) = delete;

    // A poll: false while not signalled, true otherwise (also when queued
    // callbacks of the calling thread ran during the call).
    bool waitForEvent();
    void setEvent();
    void resetEvent();
    void pulseEvent();

    static std::uint32_t ThreadProc(void* event);
    // The callback thread's handle (null without a callback), signalled once
    // the thread has ended; it stays the object's.
    platform::handle getCallbackThread() const { return callbackThread; }

private:
    platform::handle handle = nullptr;
    callback_type callback = nullptr;
    std::uint32_t callbackThreadId = 0;
    platform::handle callbackThread = nullptr;
    std::uint32_t scheduleCallback = 0;
};
