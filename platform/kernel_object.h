// The objects behind platform handles. Internal to platform/: callers use
// handles.h, semaphore.h, event.h and thread.h.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "platform/errors.h"
#include "platform/handles.h"

namespace platform {

struct kernel_object {
    enum class kind { semaphore, event, thread };

    explicit kernel_object(kind k) : type(k) {}
    virtual ~kernel_object() = default;
    kernel_object(const kernel_object&) = delete;
    kernel_object& operator=(const kernel_object&) = delete;

    // Called with `mutex` held: whether the object is signalled; a waiter
    // that sees a semaphore signalled takes one of its permits.
    virtual bool take() = 0;
    // The same without `mutex`, for objects whose state allows it (a
    // semaphore's count is atomic); the others answer false.
    virtual bool take_without_lock() { return false; }

    const kind type;
    std::string name;         // empty: private
    // A named object reaches 0 only under the name registry's lock, so that
    // opening the name never finds an object being deleted.
    std::atomic<int> refs{1};
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t pulses = 0; // waiters present at a pulse see it move
    // Threads blocked in a wait on it; changed under `mutex`.
    std::atomic<int> waiters{0};
};

// Looks up a named object of kind `k` and adds a reference, or registers
// `make()`'s result under the name. Sets err::already_exists when the name
// existed, err::invalid_handle (and returns null) when it has another kind.
template <class Make>
kernel_object* open_or_register(const char* name, kernel_object::kind k, Make make);
kernel_object* find_named_locked(const std::string& name);
void register_named_locked(kernel_object* object);
std::mutex& name_registry_mutex();

// Drops one reference; the last one deletes the object (and its name).
void release_reference(kernel_object* object);

template <class Make>
kernel_object* open_or_register(const char* name, kernel_object::kind k, Make make) {
    if (name == nullptr || *name == '\0') return make();
    std::lock_guard lock(name_registry_mutex());
    if (kernel_object* existing = find_named_locked(name)) {
        if (existing->type != k) {
            set_last_error(err::invalid_handle);
            return nullptr;
        }
        existing->refs.fetch_add(1);
        set_last_error(err::already_exists);
        return existing;
    }
    kernel_object* created = make();
    created->name = name;
    register_named_locked(created);
    return created;
}

}  // namespace platform
