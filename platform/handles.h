// Kernel-object handles and waiting on them.
//
// Stands in for WaitForSingleObject(Ex) and CloseHandle over the layer's
// semaphores, events and threads (semaphore.h, event.h, thread.h). Objects are
// process-local: a name is shared by the objects of this process only.
// Callers guarantee that a handle they pass is open (not yet closed); null
// is detected and fails with err::invalid_handle.
#pragma once

#include <cstdint>

namespace platform {

struct kernel_object;
using handle = kernel_object*;

inline constexpr std::uint32_t infinite = 0xFFFFFFFF;

// Results of the waits; the numbers are the ones callers print and compare.
namespace wait_result {
inline constexpr std::uint32_t object_0 = 0x000;
inline constexpr std::uint32_t abandoned = 0x080;
inline constexpr std::uint32_t io_completion = 0x0C0;
inline constexpr std::uint32_t timeout = 0x102;
inline constexpr std::uint32_t failed = 0xFFFFFFFF;
}  // namespace wait_result

// Waits until the object is signalled or `timeout_ms` has passed (`infinite`:
// no limit; 0: a poll). A signalled semaphore gives up its count to the
// waiter; events and threads stay signalled. Returns object_0, timeout, or
// failed with the last error set. Never returns abandoned (nothing here can
// be abandoned).
std::uint32_t wait_for_single_object(handle h, std::uint32_t timeout_ms);

// As wait_for_single_object; when `alertable` and the calling thread has
// queued callbacks (queue_user_apc, thread.h), they run first and the wait
// returns io_completion without looking at the object.
std::uint32_t wait_for_single_object_ex(handle h, std::uint32_t timeout_ms, bool alertable);

// Probes for tests, which must know that another thread has reached its
// wait, or let go of an object, before they assert what it has not done:
// the number of threads blocked in a wait on the object at this moment, and
// the number of references that keep it alive (open handles, a running
// thread's own, each blocked waiter's). Both read 0 for a null handle.
int waiting_threads(handle h);
int object_references(handle h);

// Drops the handle. The object lives on while other handles to it exist (a
// name opened twice, a running thread). Returns false with err::invalid_handle
// for a null handle.
bool close_handle(handle h);

}  // namespace platform
