// myThread: one thread, described (routine, parameter, stack size, flags)
// and then started.
//
// Members are called by the thread that owns the object; the started thread
// never touches it. The object may be destroyed while its thread still runs:
// the thread is not stopped. Failures throw myException with the failing
// call's name; suspend, resume, the priority boost and the ideal processor
// are not available on this platform and always throw.
//
// An exception that a routine lets escape ends at the thread's entry, not in
// std::terminate: it goes, as a myException (caught_failure), to the thread
// failure handler, and the thread then ends with failed_thread_exit_code.
#pragma once

#include <cstdint>
#include <string>

#include "platform/handles.h"

class myException;

// Called on the failing thread; it may end the process (the program's does).
// Null (the default): the failure is reported on the console. Any thread may
// set it; threads already running see the change at their next failure.
using thread_failure_handler = void (*)(const myException& failure);
void set_thread_failure_handler(thread_failure_handler handler) noexcept;

// The exit code of a thread whose routine let an exception escape.
inline constexpr std::uint32_t failed_thread_exit_code = 0xFFFFFFFE;

class myThread {
public:
    using routine_type = std::uint32_t (*)(void*);

    myThread(routine_type routine, void* parameter);
    ~myThread();
    myThread(const myThread&) = delete;
    myThread& operator=(const myThread&) = delete;

    // The stack of the thread that start() makes, in bytes; 0 (the default)
    // is the system's default size. Call before start.
    void setStackSize(std::uint32_t bytes) { stackSize = bytes; }
    // Throws myException when the thread cannot be made, std::bad_alloc when
    // memory for its start runs out.
    void start();
    void waitForEnd();
    // Waits at most `ms` for the end; true once the thread has ended.
    bool waitForEnd(std::uint32_t ms);
    // Waits until the system has let go of the ended thread, so that the
    // next thread started with a stack of this one's size reuses its stack
    // (platform::wait_for_thread_release).
    void waitForRelease();
    // 259 (still active) while the thread runs, then its routine's result.
    std::uint32_t getExitCode();
    std::uint32_t getThreadId() const { return threadId; }
    // Each returns the previous value that the system reports.
    std::uint32_t resume();
    std::uint32_t suspend();
    std::int32_t getPriority();
    void setPriority(std::int32_t priority);
    void setPriorityBoost(std::int32_t disable);
    std::int32_t getPriorityBoost();
    std::uint64_t setAffinityMask(std::uint64_t mask);
    std::uint32_t setIdealProcessor(std::uint32_t processor);
    // 100 ns units; creation and exit since 1601-01-01.
    void getTimes(std::uint64_t* creation, std::uint64_t* exit, std::uint64_t* kernel, std::uint64_t* user);

private:
    platform::handle handle = nullptr;
    std::uint32_t threadId = 0;
    std::uint32_t stackSize = 0;
    std::uint32_t creationFlags = 0;
    routine_type routine;
    void* parameter;
    std::uint32_t exitCode = 0xFFFFFFFF;
};
