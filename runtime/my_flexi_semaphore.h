// myFlexiSemaphore: a recursive lock over a mySemaphore, its nesting depth
// counted per thread in thread_alloc_policy::lock_depth[slot].
//
// Only a thread's outermost lock() waits and its outermost unlock() releases;
// nested calls touch a thread-local counter only. lock() and unlock() pair on
// one thread. Each object takes a slot (0 to 255) that is never handed out
// again, so at most 256 are ever constructed in a process.
#pragma once

#include <cstdint>

#include "runtime/my_semaphore.h"

class KV_CAPABILITY("recursive lock") myFlexiSemaphore : public mySemaphore {
public:
    explicit myFlexiSemaphore(const char* name);
    ~myFlexiSemaphore() override;

    void lock() KV_ACQUIRE();
    // Throws myException (err::not_owner) when the calling thread does not
    // hold the lock.
    void unlock() KV_RELEASE();

    std::int32_t getSlot() const { return slot; }
    // The calling thread's depth in this lock.
    std::int32_t depth() const;

private:
    std::int32_t slot = -1;
};

// The network lock. Never destroyed: threads that still run while the
// process exits (a step, the console's read-outs) may take it.
extern myFlexiSemaphore& myFlexiSemaphore_instance;

// Holds a myFlexiSemaphore for a scope. The analysis sees one function at a
// time, so a nested hold in a callee is not taken for a second lock.
class KV_SCOPED_CAPABILITY myFlexiLock {
public:
    // The network lock.
    myFlexiLock() KV_ACQUIRE(myFlexiSemaphore_instance) : lock(myFlexiSemaphore_instance) { lock.lock(); }
    explicit myFlexiLock(myFlexiSemaphore& lock) KV_ACQUIRE(lock) : lock(lock) { lock.lock(); }
    ~myFlexiLock() noexcept(false) KV_RELEASE() { lock.unlock(); }
    myFlexiLock(const myFlexiLock&) = delete;
    myFlexiLock& operator=(const myFlexiLock&) = delete;

private:
    myFlexiSemaphore& lock;
};
