#include "platform/semaphore.h"

#include "platform/errors.h"
#include "platform/kernel_object.h"

namespace platform {
namespace {

struct semaphore_object final : kernel_object {
    semaphore_object(std::int32_t initial, std::int32_t maximum)
        : kernel_object(kind::semaphore), count(initial), maximum(maximum) {}
    bool take() override { return take_without_lock(); }
    // A free lock costs one atomic exchange, no mutex.
    bool take_without_lock() override {
        std::int32_t available = count.load(std::memory_order_seq_cst);
        while (available > 0) {
            if (count.compare_exchange_weak(available, available - 1, std::memory_order_seq_cst)) return true;
        }
        return false;
    }

    std::atomic<std::int32_t> count;
    const std::int32_t maximum;
};

}  // namespace

handle create_semaphore(std::int32_t initial, std::int32_t maximum, const char* name) {
    if (maximum < 1 || initial < 0 || initial > maximum) {
        set_last_error(err::invalid_parameter);
        return nullptr;
    }
    return open_or_register(name, kernel_object::kind::semaphore,
                            [&] { return new semaphore_object(initial, maximum); });
}

bool release_semaphore(handle h, std::int32_t count, std::int32_t* previous) {
    if (h == nullptr || h->type != kernel_object::kind::semaphore) {
        set_last_error(err::invalid_handle);
        return false;
    }
    if (count < 1) {
        set_last_error(err::invalid_parameter);
        return false;
    }
    auto* sem = static_cast<semaphore_object*>(h);
    std::int32_t before = sem->count.load(std::memory_order_relaxed);
    do {
        if (count > sem->maximum - before) {
            set_last_error(err::too_many_posts);
            return false;
        }
    } while (!sem->count.compare_exchange_weak(before, before + count, std::memory_order_seq_cst));
    if (previous != nullptr) *previous = before;
    // A waiter counts itself before it looks at the count (both sequentially
    // consistent): either it sees the new count, or it is seen here.
    if (sem->waiters.load(std::memory_order_seq_cst) == 0) return true;
    {
        // Taking the mutex waits until that waiter is blocked on `changed`.
        std::lock_guard lock(sem->mutex);
    }
    if (count == 1) {
        sem->changed.notify_one();
    } else {
        sem->changed.notify_all();
    }
    return true;
}

}  // namespace platform
