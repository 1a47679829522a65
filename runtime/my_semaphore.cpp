/*
 * Wraps a platform semaphore whose single permit is the lock: wait takes it, release puts it back.
 * Failed platform calls become exceptions, while a timeout is an ordinary false result.
 */
#include "runtime/my_semaphore.h"

#include "platform/semaphore.h"
#include "runtime/my_exception.h"

mySemaphore::mySemaphore(const char* name) { create(name != nullptr ? name : ""); }

mySemaphore::mySemaphore(const std::string& name) { create(name); }

mySemaphore::~mySemaphore() {
    if (handle == nullptr) return;
    try {
        close();
    } catch (const myException&) {
        // A destructor cannot report; the handle is lost either way.
    }
}

void mySemaphore::create(const std::string& semaphoreName) {
    // One permit at the start and one at most, so the semaphore begins unlocked.
    handle = platform::create_semaphore(1, 1, semaphoreName.c_str());
    if (handle == nullptr) throw system_failure("CreateSemaphore failed");
    // Set only once the handle exists; a throw from create leaves the constructor, and the
    // destructor does not run.
    name = semaphoreName;
}

// The lock itself: the analysis takes these two at their word.
bool mySemaphore::wait(bool infinite, std::uint32_t timeoutMs) KV_NO_THREAD_SAFETY_ANALYSIS {
    const std::uint32_t result = platform::wait_for_single_object(handle, infinite ? platform::infinite : timeoutMs);
    if (result == platform::wait_result::failed) throw system_failure("WaitForSingleObject failed");
    if (infinite) return true;
    // Reached by timed waits only, where anything but object_0 means the permit was not taken.
    return result == platform::wait_result::object_0;
}

void mySemaphore::release() KV_NO_THREAD_SAFETY_ANALYSIS {
    if (!platform::release_semaphore(handle, 1, nullptr)) throw system_failure("ReleaseSemaphore failed: " + own(name));
}

void mySemaphore::close() {
    if (!platform::close_handle(handle)) throw system_failure("CloseHandle failed");
    handle = nullptr;
}
