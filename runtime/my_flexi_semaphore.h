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

class myFlexiSemaphore : public mySemaphore {
public:
    explicit myFlexiSemaphore(const char* name);
    ~myFlexiSemaphore() override;

    void lock();
    // Throws myException (err::not_owner) when the calling thread does not
    // hold the lock.
    void unlock();

    std::int32_t getSlot() const { return slot; }
    // The calling thread's depth in this lock.
    std::int32_t depth() const;

private:
    std::int32_t slot = -1;
};

// The network lock.
extern myFlexiSemaphore myFlexiSemaphore_instance;

// Holds a myFlexiSemaphore for a scope.
class myFlexiLock {
public:
    explicit myFlexiLock(myFlexiSemaphore& lock = myFlexiSemaphore_instance) : lock(lock) { lock.lock(); }
    ~myFlexiLock() noexcept(false) { lock.unlock(); }
    myFlexiLock(const myFlexiLock&) = delete;
    myFlexiLock& operator=(const myFlexiLock&) = delete;

private:
    myFlexiSemaphore& lock;
};
