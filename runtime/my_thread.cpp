/*
 * Starts a thread through a small heap block that carries the routine and its parameter across to
 * the new thread, which frees it and runs the routine inside a catch-all. The remaining methods
 * pass the stored handle to the platform and turn its failure values into exceptions. The handle
 * is null until start succeeds, so start comes first.
 */
#include "runtime/my_thread.h"

#include <atomic>

#include "platform/thread.h"
#include "runtime/my_exception.h"

namespace {

std::atomic<thread_failure_handler> g_failure_handler{nullptr};

// What the new thread needs: its own copy, since the myThread may be gone
// before the thread runs.
struct thread_start {
    myThread::routine_type routine;
    void* parameter;
};

void handle_thread_failure(const myException& failure) noexcept {
    try {
        // Loaded once, so the null test and the call use the same handler even if another thread
        // replaces it in between.
        if (const thread_failure_handler handler = g_failure_handler.load()) {
            handler(failure);
        } else {
            failure.report();
        }
    } catch (...) {
        // The report itself failed (memory ran out): the exit code remains.
    }
}

std::uint32_t guarded_entry(void* raw) {
    // The block is copied and freed before the routine runs, so it is not leaked if the routine
    // throws or never returns.
    const thread_start start = *static_cast<thread_start*>(raw);
    delete static_cast<thread_start*>(raw);
    try {
        return start.routine(start.parameter);
    } catch (...) {
        // Must stay inside the catch block, where the escaped exception is still the current one.
        handle_thread_failure(caught_failure());
    }
    return failed_thread_exit_code;
}

}  // namespace

void set_thread_failure_handler(thread_failure_handler handler) noexcept { g_failure_handler = handler; }

myThread::myThread(routine_type routine, void* parameter) : routine(routine), parameter(parameter) {}

myThread::~myThread() {
    // Gives up only this object's handle; an object that was never started has none to close.
    if (handle != nullptr) platform::close_handle(handle);
}

void myThread::start() {
    // Ownership passes to the new thread if create_thread succeeds; otherwise guarded_entry never
    // runs and the block is deleted below.
    auto* start = new thread_start{routine, parameter};
    handle = platform::create_thread(stackSize, guarded_entry, start, creationFlags, &threadId);
    if (handle == nullptr) {
        // Built before the delete, while the last error is still the one create_thread left.
        myException failure = system_failure("CreateThread() failed");
        delete start;
        throw failure;
    }
}

void myThread::waitForEnd() {
    if (platform::wait_for_single_object(handle, platform::infinite) == platform::wait_result::failed) {
        throw system_failure("WaitForSingleObject() failed");
    }
}

bool myThread::waitForEnd(std::uint32_t ms) {
    const std::uint32_t result = platform::wait_for_single_object(handle, ms);
    if (result == platform::wait_result::failed) throw system_failure("WaitForSingleObject() failed");
    // False means the time ran out with the thread still running; a failed wait has already
    // thrown.
    return result == platform::wait_result::object_0;
}

void myThread::waitForRelease() {
    if (!platform::wait_for_thread_release(handle, platform::infinite)) {
        throw system_failure("WaitForSingleObject() failed");
    }
}

std::uint32_t myThread::getExitCode() {
    // The platform writes the code into the member, which holds 0xFFFFFFFF until a first
    // successful call.
    if (!platform::get_exit_code_thread(handle, &exitCode)) throw system_failure("GetExitCodeThread() failed");
    return exitCode;
}

std::uint32_t myThread::resume() {
    const std::uint32_t previous = platform::resume_thread(handle);
    // Failure is all ones because 0 is a valid previous count.
    if (previous == 0xFFFFFFFF) throw system_failure("ResumeThread() failed");
    return previous;
}

std::uint32_t myThread::suspend() {
    const std::uint32_t previous = platform::suspend_thread(handle);
    if (previous == 0xFFFFFFFF) throw system_failure("SuspendThread() failed");
    return previous;
}

std::int32_t myThread::getPriority() {
    const std::int32_t priority = platform::get_thread_priority(handle);
    // Priorities may be negative or zero, so failure has a reserved value of its own.
    if (priority == platform::thread_priority_error_return) throw system_failure("GetThreadPriority() failed");
    return priority;
}

void myThread::setPriority(std::int32_t priority) {
    if (!platform::set_thread_priority(handle, priority)) throw system_failure("SetThreadPriority() failed");
}

// The argument is inverted from what the name suggests: nonzero turns the boost off, 0 turns it
// on. getPriorityBoost answers in the same sense, 1 for disabled.
void myThread::setPriorityBoost(std::int32_t disable) {
    if (!platform::set_thread_priority_boost(handle, disable != 0)) {
        throw system_failure("SetThreadPriorityBoost() failed");
    }
}

std::int32_t myThread::getPriorityBoost() {
    bool disabled = false;
    if (!platform::get_thread_priority_boost(handle, &disabled)) {
        throw system_failure("GetThreadPriorityBoost() failed");
    }
    return disabled ? 1 : 0;
}

std::uint64_t myThread::setAffinityMask(std::uint64_t mask) {
    const std::uint64_t previous = platform::set_thread_affinity_mask(handle, mask);
    // Zero can signal failure here, since a thread's affinity mask has at least one processor bit
    // set.
    if (previous == 0) throw system_failure("SetThreadAffinityMask() failed");
    return previous;
}

std::uint32_t myThread::setIdealProcessor(std::uint32_t processor) {
    const std::uint32_t previous = platform::set_thread_ideal_processor(handle, processor);
    // Processor 0 is a valid answer, so failure is all ones rather than zero as for the affinity
    // mask.
    if (previous == 0xFFFFFFFF) throw system_failure("SetThreadIdealProcessor failed");
    return previous;
}

void myThread::getTimes(std::uint64_t* creation, std::uint64_t* exit, std::uint64_t* kernel, std::uint64_t* user) {
    if (!platform::get_thread_times(handle, creation, exit, kernel, user)) {
        throw system_failure("GetThreadTimes() failed");
    }
}
