// mySemaphore: a named semaphore with one permit, used as a plain lock.
//
// Not recursive: a thread that waits twice without releasing blocks itself.
// Two objects made with the same name share one lock. Every failure throws
// myException. Where each of the program's semaphores stands in the lock
// order, and what it guards: runtime/lock_order.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/handles.h"
#include "platform/thread_annotations.h"

class KV_CAPABILITY("semaphore") mySemaphore {
public:
    explicit mySemaphore(const char* name);
    explicit mySemaphore(const std::string& name);
    virtual ~mySemaphore();
    mySemaphore(const mySemaphore&) = delete;
    mySemaphore& operator=(const mySemaphore&) = delete;

    // infinite: waits without limit and returns true. Otherwise waits at most
    // timeoutMs: true when the permit was taken, false on timeout.
    bool wait(bool infinite, std::uint32_t timeoutMs) KV_TRY_ACQUIRE(true);
    // Throws "ReleaseSemaphore failed: <name>: ..." when the permit is
    // already there.
    void release() KV_RELEASE();

    const std::string& getName() const { return name; }
    // The handle of the named semaphore, for waits and probes
    // (platform/handles.h); it stays the object's.
    platform::handle getHandle() const { return handle; }

protected:
    std::string name;
    platform::handle handle = nullptr;

private:
    void create(const std::string& semaphoreName);
    void close();
};

// Holds a mySemaphore for a scope.
class KV_SCOPED_CAPABILITY mySemaphoreGuard {
public:
    explicit mySemaphoreGuard(mySemaphore& semaphore) KV_ACQUIRE(semaphore) : semaphore(semaphore) {
        semaphore.wait(true, 0);
    }
    ~mySemaphoreGuard() noexcept(false) KV_RELEASE() { semaphore.release(); }
    mySemaphoreGuard(const mySemaphoreGuard&) = delete;
    mySemaphoreGuard& operator=(const mySemaphoreGuard&) = delete;

private:
    mySemaphore& semaphore;
};
