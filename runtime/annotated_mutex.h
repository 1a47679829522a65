// annotated_mutex: a std::mutex that clang's thread-safety analysis sees as
// a lock, and annotated_lock, which holds one for a scope. The program's own
// mutexes use these so that what they guard can be stated and checked; each
// stands in the lock table (runtime/lock_order.h).
//
// Not recursive. An annotated_lock may be let go and taken again within its
// scope; it releases only what it holds.
#pragma once

#include <mutex>

#include "platform/thread_annotations.h"

class KV_CAPABILITY("mutex") annotated_mutex {
public:
    annotated_mutex() = default;
    annotated_mutex(const annotated_mutex&) = delete;
    annotated_mutex& operator=(const annotated_mutex&) = delete;

    void lock() KV_ACQUIRE() { mutex.lock(); }
    void unlock() KV_RELEASE() { mutex.unlock(); }
    bool try_lock() KV_TRY_ACQUIRE(true) { return mutex.try_lock(); }

private:
    std::mutex mutex;
};

class KV_SCOPED_CAPABILITY annotated_lock {
public:
    explicit annotated_lock(annotated_mutex& mutex) KV_ACQUIRE(mutex) : mutex(mutex) { mutex.lock(); }
    ~annotated_lock() KV_RELEASE() {
        if (held) mutex.unlock();
    }
    annotated_lock(const annotated_lock&) = delete;
    annotated_lock& operator=(const annotated_lock&) = delete;

    void lock() KV_ACQUIRE() {
        mutex.lock();
        held = true;
    }
    void unlock() KV_RELEASE() {
        held = false;
        mutex.unlock();
    }

private:
    annotated_mutex& mutex;
    bool held = true;
};
