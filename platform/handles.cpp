#include <chrono>
#include <unordered_map>

#include "platform/errors.h"
#include "platform/kernel_object.h"
#include "platform/thread.h"

namespace platform {

// Defined in thread.cpp: runs the calling thread's queued callbacks, if any.
bool run_queued_apcs();
// Defined in thread.cpp: the object a thread handle stands for (the pseudo
// handle of current_thread() becomes the calling thread's own object).
kernel_object* resolve_thread_handle(handle h);

namespace {

using registry = std::unordered_map<std::string, kernel_object*>;

// Never destroyed: named objects may be closed by static destructors.
registry& names() {
    static registry* r = new registry;
    return *r;
}

}  // namespace

std::mutex& name_registry_mutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

kernel_object* find_named_locked(const std::string& name) {
    auto it = names().find(name);
    return it == names().end() ? nullptr : it->second;
}

void register_named_locked(kernel_object* object) { names().emplace(object->name, object); }

void release_reference(kernel_object* object) {
    // Not the last reference: no lock needed, and the name stays registered.
    int refs = object->refs.load();
    while (refs > 1) {
        if (object->refs.compare_exchange_weak(refs, refs - 1)) return;
    }
    if (object->name.empty()) {
        if (object->refs.fetch_sub(1) == 1) delete object;
        return;
    }
    std::unique_lock lock(name_registry_mutex());
    if (object->refs.fetch_sub(1) != 1) return;
    names().erase(object->name);
    lock.unlock();
    delete object;
}

std::uint32_t wait_for_single_object_ex(handle h, std::uint32_t timeout_ms, bool alertable) {
    if (alertable && run_queued_apcs()) return wait_result::io_completion;
    kernel_object* object = resolve_thread_handle(h);
    if (object == nullptr) {
        set_last_error(err::invalid_handle);
        return wait_result::failed;
    }
    // A free semaphore (the common case of a lock) is taken without the
    // mutex. The call does not block then, and the caller's open handle keeps
    // the object alive meanwhile.
    if (object->take_without_lock()) return wait_result::object_0;
    std::unique_lock lock(object->mutex);
    if (object->take()) return wait_result::object_0;
    if (timeout_ms == 0) return wait_result::timeout;
    // The waiter's own reference keeps the object alive should its last
    // handle be closed during the wait.
    object->refs.fetch_add(1);
    object->waiters.fetch_add(1, std::memory_order_seq_cst);
    std::uint32_t result = wait_result::object_0;
    const std::uint64_t pulses_at_start = object->pulses;
    // A pulse releases the waiters present without signalling the object.
    auto ready = [&] { return object->take() || object->pulses != pulses_at_start; };
    if (timeout_ms == infinite) {
        object->changed.wait(lock, ready);
    } else if (!object->changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready)) {
        result = wait_result::timeout;
    }
    object->waiters.fetch_sub(1, std::memory_order_relaxed);
    lock.unlock();
    release_reference(object);
    return result;
}

std::uint32_t wait_for_single_object(handle h, std::uint32_t timeout_ms) {
    return wait_for_single_object_ex(h, timeout_ms, false);
}

int waiting_threads(handle h) {
    const kernel_object* object = resolve_thread_handle(h);
    return object == nullptr ? 0 : object->waiters.load();
}

int object_references(handle h) {
    const kernel_object* object = resolve_thread_handle(h);
    return object == nullptr ? 0 : object->refs.load();
}

bool close_handle(handle h) {
    if (h == current_thread()) return true;
    if (h == nullptr) {
        set_last_error(err::invalid_handle);
        return false;
    }
    release_reference(h);
    return true;
}

}  // namespace platform
