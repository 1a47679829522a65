#include "platform/semaphore.h"

#include "platform/errors.h"
#include "platform/kernel_object.h"

namespace platform {
namespace {

struct semaphore_object final : kernel_object {
    semaphore_object(std::int32_t initial, std::int32_t maximum)
        : kernel_object(kind::semaphore), count(initial), maximum(maximum) {}
    bool signalled() const override { return count > 0; }
    void consume() override { --count; }

    std::int32_t count;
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
    {
        std::lock_guard lock(sem->mutex);
        if (count > sem->maximum - sem->count) {
            set_last_error(err::too_many_posts);
            return false;
        }
        if (previous != nullptr) *previous = sem->count;
        sem->count += count;
    }
    if (count == 1) {
        sem->changed.notify_one();
    } else {
        sem->changed.notify_all();
    }
    return true;
}

}  // namespace platform
