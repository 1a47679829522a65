/*
 * Gives each recursive lock a slot number at construction and uses it to index the calling
 * thread's own depth counters, so nested calls share nothing between threads. Slots come from a
 * process-wide list guarded by its own semaphore; the first construction makes both, and an exit
 * handler deletes them.
 */
#include "runtime/my_flexi_semaphore.h"

#include <cstdlib>
#include <list>

#include "platform/errors.h"
#include "runtime/my_exception.h"
#include "runtime/never_destroyed.h"
#include "runtime/static_init_order.h"
#include "runtime/thread_alloc_policy.h"

mySemaphore* g_flexi_outer_lock = nullptr;
std::list<std::int32_t>* g_flexi_free_slots = nullptr;
bool g_flexi_slots_filled = false;

namespace {

// Nulls the pointers as well as deleting: a lock destroyed after this has run sees the null and
// skips the guard.
void tear_down_slot_allocator() {
    delete g_flexi_free_slots;
    delete g_flexi_outer_lock;
    g_flexi_free_slots = nullptr;
    g_flexi_outer_lock = nullptr;
}

std::int32_t take_slot() {
    if (g_flexi_outer_lock == nullptr) {
        g_flexi_outer_lock = new mySemaphore("myFlexiSemaphore_outer_lock");
        g_flexi_free_slots = new std::list<std::int32_t>;
        std::atexit(tear_down_slot_allocator);
    }
    if (!g_flexi_slots_filled) {
        g_flexi_slots_filled = true;
        // Pushed from 255 down and taken from the back, so the first lock gets slot 0, the next
        // slot 1.
        for (std::int32_t slot = 255; slot >= 0; --slot) g_flexi_free_slots->push_back(slot);
    }
    mySemaphoreGuard guard(*g_flexi_outer_lock);
    if (g_flexi_free_slots->empty()) {
        platform::set_last_error(platform::err::too_many_semaphores);
        throw system_failure("myFlexiSemaphore: no free slot");
    }
    const std::int32_t slot = g_flexi_free_slots->back();
    g_flexi_free_slots->pop_back();
    return slot;
}

}  // namespace

// If no slot is left, the exception leaves the constructor and the base destructor still closes
// the semaphore.
myFlexiSemaphore::myFlexiSemaphore(const char* name) : mySemaphore(name) { slot = take_slot(); }

myFlexiSemaphore::~myFlexiSemaphore() {
    if (g_flexi_outer_lock == nullptr) {
        slot = -1;
        return;
    }
    // Both taking and releasing the guard can throw; caught here, neither failure leaves the
    // destructor.
    try {
        mySemaphoreGuard guard(*g_flexi_outer_lock);
        slot = -1;
    } catch (const myException&) {
        slot = -1;
    }
}

// The recursive lock itself: the analysis takes lock and unlock at their
// word.
void myFlexiSemaphore::lock() KV_NO_THREAD_SAFETY_ANALYSIS {
    std::int32_t& held = t_alloc_policy.lock_depth[slot];
    if (held != 0) {
        ++held;
        return;
    }
    // The depth counts only once the wait has succeeded: a failed wait leaves
    // the thread not holding the lock.
    wait(true, 0);
    held = 1;
}

void myFlexiSemaphore::unlock() KV_NO_THREAD_SAFETY_ANALYSIS {
    std::int32_t& held = t_alloc_policy.lock_depth[slot];
    if (held <= 0) {
        platform::set_last_error(platform::err::not_owner);
        throw system_failure("myFlexiSemaphore::unlock without lock: " + own(name));
    }
    // Two locks and two unlocks take the depth through 1, 2, 1, 0, and only the last step
    // releases.
    if (--held == 0) release();
}

std::int32_t myFlexiSemaphore::depth() const { return t_alloc_policy.lock_depth[slot]; }

namespace {
KV_STATIC_RANK(KV_RANK_FLEXI_INSTANCE)
never_destroyed<myFlexiSemaphore> g_flexi_instance_object("myFlexiSemaphore_instance");
}  // namespace

constinit myFlexiSemaphore& myFlexiSemaphore_instance = g_flexi_instance_object.get();
