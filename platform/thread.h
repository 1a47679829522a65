// Threads, sleeps and callbacks queued to the calling thread.
//
// Stands in for CreateThread and the thread calls of the Win32 interface.
// Threads run detached; their handle (a waitable object, signalled when the
// routine has returned) keeps the exit code after the end. A thread handle
// from create_thread or current_thread is valid for every call here.
// What POSIX cannot do for another thread (suspend, resume, priority boost,
// ideal processor, callbacks queued to it) fails with err::not_supported.
#pragma once

#include <cstdint>

#include "platform/handles.h"

namespace platform {

using thread_routine = std::uint32_t (*)(void* parameter);
using apc_routine = void (*)(std::uintptr_t parameter);

inline constexpr std::uint32_t still_active = 259;
inline constexpr std::uint32_t create_suspended = 0x4;
inline constexpr std::int32_t thread_priority_error_return = 0x7FFFFFFF;

// Starts `routine(parameter)` on a new thread with the given stack size
// (0: the default). `creation_flags` must be 0: create_suspended is not
// supported. Stores the new thread's identifier in *thread_id when it is not
// null. Returns null with the last error set when the thread cannot start.
handle create_thread(std::uint32_t stack_size, thread_routine routine, void* parameter,
                     std::uint32_t creation_flags, std::uint32_t* thread_id);

// Waits at most `ms` (`infinite`: without a bound) until the system has let
// go of the thread: its routine has returned and the thread has ended in
// the kernel, so that its stack is free for the next thread that asks for
// one of its size (glibc keeps it for that, mapped). Until then a new thread
// gets a stack of its own. True once it has; false with the last error set
// for a bad handle, false when time ran out.
bool wait_for_thread_release(handle thread, std::uint32_t ms);

// Tests only: the next `count` calls of create_thread fail as when the
// system has no resources for another thread (last error
// err::not_enough_memory). Any thread may call it.
void fail_thread_starts_for_tests(std::uint32_t count);

// Threads started from now on share the heap's existing arenas instead of
// each getting one of its own (64 MB of address space apiece with glibc).
void share_heap_arenas_between_threads();

// A handle that stands for the calling thread wherever a thread handle is
// taken. It needs no closing.
handle current_thread();
std::uint32_t current_thread_id();

// still_active while the routine runs, then what it returned.
bool get_exit_code_thread(handle h, std::uint32_t* exit_code);

// Not supported: return 0xFFFFFFFF.
std::uint32_t suspend_thread(handle h);
std::uint32_t resume_thread(handle h);
std::uint32_t set_thread_ideal_processor(handle h, std::uint32_t processor);
// Not supported: return false.
bool set_thread_priority_boost(handle h, bool disable);
bool get_thread_priority_boost(handle h, bool* disabled);

// Win32 priority levels (-15, -2 .. 2, 15) mapped onto the thread's nice
// value. get returns thread_priority_error_return on failure; a thread that
// has ended keeps the last level it had.
std::int32_t get_thread_priority(handle h);
bool set_thread_priority(handle h, std::int32_t priority);

// Sets the CPUs the thread may run on (bit i: CPU i); returns the previous
// mask, or 0 on failure.
std::uint64_t set_thread_affinity_mask(handle h, std::uint64_t mask);

// Creation and exit time in 100 ns units since 1601-01-01 (exit 0 while the
// thread runs), kernel and user time in 100 ns units. Any pointer may be null.
bool get_thread_times(handle h, std::uint64_t* creation, std::uint64_t* exit,
                      std::uint64_t* kernel, std::uint64_t* user);

// Queues `routine(parameter)` to run in the thread's next alertable wait or
// sleep. Only the calling thread itself can be the target.
bool queue_user_apc(apc_routine routine, handle thread, std::uintptr_t parameter);

void sleep_ms(std::uint32_t ms);

// Sleeps `ms` (`infinite`: forever). When `alertable`, callbacks queued to the
// calling thread run first and the sleep returns wait_result::io_completion
// at once; otherwise it returns 0 after the time.
std::uint32_t sleep_ex(std::uint32_t ms, bool alertable);

}  // namespace platform
