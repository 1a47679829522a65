/*
 * Runs threads as detached pthreads behind reference-counted objects, so that a handle can still
 * be asked about a thread that is gone. create_thread builds the object, trampoline runs the
 * routine on the new thread, then publishes exit code and times under the object's mutex and wakes
 * the waiters. Calls taking a handle resolve it through as_thread, or through target_of where the
 * kernel's thread id is needed, and a pseudo handle leads to the caller's own thread-local t_self.
 * That pointer is null on threads started elsewhere, which several functions treat apart. Queued
 * callbacks are thread-local too, so they need no lock.
 */
#include "platform/thread.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/handles.h"
#include "platform/kernel_object.h"

namespace platform {
namespace {

// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr std::uint64_t k_epoch_1601 = 116444736000000000ULL;

std::uint64_t now_as_file_time() {
    using namespace std::chrono;
    // Dividing nanoseconds by 100 gives the unit of the epoch constant: one second after 1970 adds
    // 10000000 to it.
    auto since_1970 = duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    return k_epoch_1601 + static_cast<std::uint64_t>(since_1970 / 100);
}

// Both parts become 100 ns units: 1 s and 500000 us give 10000000 + 5000000 = 15000000.
std::uint64_t timeval_to_ticks(const timeval& tv) {
    return static_cast<std::uint64_t>(tv.tv_sec) * 10000000ULL + static_cast<std::uint64_t>(tv.tv_usec) * 10ULL;
}

struct thread_object final : kernel_object {
    thread_object() : kernel_object(kind::thread) {}
    // Leaves `done` set, so an ended thread stays signalled for each later wait instead of
    // satisfying just one.
    bool take() override { return done; }

    thread_routine routine = nullptr;
    void* parameter = nullptr;
    std::uint32_t id = 0;
    // Zero before the thread has started and again after its end; target_of reads it without the
    // mutex, hence atomic.
    std::atomic<pid_t> tid{0};
    // The kernel's id as the thread had it, kept after its end.
    std::atomic<pid_t> kernel_tid{0};
    // The level last set through set_thread_priority, which get_thread_priority reports when there
    // is no kernel thread to ask.
    std::atomic<std::int32_t> priority{0};
    std::uint64_t creation_time = 0;
    // Under `mutex`:
    bool done = false;
    std::uint32_t exit_code = still_active;
    std::uint64_t exit_time = 0;
    std::uint64_t kernel_time = 0;
    std::uint64_t user_time = 0;
};

// Stands for "the calling thread"; never dereferenced.
kernel_object* const k_current_thread_pseudo = reinterpret_cast<kernel_object*>(~std::uintptr_t{1});

// Numbers both created threads and foreign ones that ask for their id, so the two kinds do not
// collide.
std::atomic<std::uint32_t> g_next_thread_id{1};
std::atomic<std::uint32_t> g_failing_thread_starts{0};

// Takes one of the failures that a test asked for, if any is left.
bool take_injected_start_failure() {
    std::uint32_t left = g_failing_thread_starts.load();
    while (left > 0) {
        // A failed exchange reloads `left`, so the loop retries with the current count and stops
        // at zero; concurrent callers can never take more failures than were asked for or wrap the
        // counter.
        if (g_failing_thread_starts.compare_exchange_weak(left, left - 1)) return true;
    }
    return false;
}
// Set by trampoline for the routine's duration; stays null on threads that create_thread did not
// start.
thread_local thread_object* t_self = nullptr;
thread_local std::uint32_t t_foreign_id = 0;
thread_local std::vector<std::pair<apc_routine, std::uintptr_t>> t_apcs;

// The new thread's entry. It owns one of the object's two references, which keeps `self` valid
// here even if the handle is closed while the routine runs.
void* trampoline(void* raw) {
    auto* self = static_cast<thread_object*>(raw);
    t_self = self;
    self->tid = static_cast<pid_t>(syscall(SYS_gettid));
    self->kernel_tid = self->tid.load();
    const std::uint32_t code = self->routine(self->parameter);

    // The kernel's accounting for this thread can be read only while it lives, so the totals are
    // taken here for get_thread_times to return later.
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    {
        std::lock_guard lock(self->mutex);
        self->kernel_time = timeval_to_ticks(usage.ru_stime);
        self->user_time = timeval_to_ticks(usage.ru_utime);
        self->exit_time = now_as_file_time();
        self->exit_code = code;
        self->done = true;
        // Cleared together with `done`, so that later calls do not aim at an id the kernel may
        // give to another thread.
        self->tid = 0;
    }
    self->changed.notify_all();
    // Must precede the release: that may drop the last reference, and t_self would then point at a
    // freed object.
    t_self = nullptr;
    release_reference(self);
    return nullptr;
}

thread_object* as_thread(handle h) {
    // On a foreign thread the pseudo handle yields null here and fails as an invalid handle;
    // callers that can serve such a thread check for it first.
    kernel_object* object = h == k_current_thread_pseudo ? t_self : h;
    if (object == nullptr || object->type != kernel_object::kind::thread) {
        set_last_error(err::invalid_handle);
        return nullptr;
    }
    return static_cast<thread_object*>(object);
}

// What a thread handle reaches: the layer's object (null for the pseudo
// handle of a thread the layer did not start) and the kernel thread id
// (0 once the thread has ended). `valid` is false for a bad handle.
struct thread_target {
    thread_object* object = nullptr;
    pid_t tid = 0;
    bool valid = false;
};

thread_target target_of(handle h) {
    if (h == k_current_thread_pseudo) {
        // The id comes from the kernel and is never 0 here, so a zero id in a valid target implies
        // a non-null object.
        return {t_self, static_cast<pid_t>(syscall(SYS_gettid)), true};
    }
    thread_object* thread = as_thread(h);
    if (thread == nullptr) return {};
    return {thread, thread->tid.load(), true};
}

bool unsupported() {
    set_last_error(err::not_supported);
    return false;
}

// Pairs of level and nice value; a higher level means a lower nice value, and Linux normally
// refuses to lower nice without privilege.
constexpr std::pair<std::int32_t, int> k_priority_to_nice[] = {
    {-15, 19}, {-2, 10}, {-1, 5}, {0, 0}, {1, -5}, {2, -10}, {15, -20},
};

}  // namespace

bool run_queued_apcs() {
    if (t_apcs.empty()) return false;
    // The queue is emptied before the callbacks run, so one that queues another adds to a fresh
    // vector: the loop's iterators stay valid and the new callback waits for the next run.
    auto queued = std::move(t_apcs);
    t_apcs.clear();
    for (auto& [routine, parameter] : queued) routine(parameter);
    return true;
}

kernel_object* resolve_thread_handle(handle h) { return h == k_current_thread_pseudo ? t_self : h; }

handle create_thread(std::uint32_t stack_size, thread_routine routine, void* parameter,
                     std::uint32_t creation_flags, std::uint32_t* thread_id) {
    if (creation_flags != 0) {
        unsupported();
        return nullptr;
    }
    if (routine == nullptr) {
        set_last_error(err::invalid_parameter);
        return nullptr;
    }
    // Comes after the argument checks, so an invalid call does not use up a failure meant for a
    // valid one.
    if (take_injected_start_failure()) {
        set_last_error_from_errno(EAGAIN);
        return nullptr;
    }
    auto* self = new thread_object;
    self->routine = routine;
    self->parameter = parameter;
    self->id = g_next_thread_id.fetch_add(1);
    self->creation_time = now_as_file_time();
    // Set before pthread_create, because the thread may finish and release its reference before
    // that call returns.
    self->refs = 2;  // the handle and the running thread

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (stack_size != 0) {
        const std::size_t minimum = PTHREAD_STACK_MIN;
        // pthread_attr_setstacksize refuses sizes below the minimum and would leave the default in
        // place, so small requests are raised.
        pthread_attr_setstacksize(&attr, stack_size < minimum ? minimum : stack_size);
    }
    pthread_t native;
    const int rc = pthread_create(&native, &attr, trampoline, self);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread ran and no handle was given out, so nobody else holds a reference and the
        // object is deleted directly.
        delete self;
        set_last_error_from_errno(rc);
        return nullptr;
    }
    if (thread_id != nullptr) *thread_id = self->id;
    return self;
}

// The caller must keep the handle open throughout, since the object is read after the wait. The
// pseudo handle is refused, as a thread cannot outlast itself.
bool wait_for_thread_release(handle h, std::uint32_t ms) {
    thread_object* thread = as_thread(h);
    if (thread == nullptr || h == k_current_thread_pseudo) {
        set_last_error(err::invalid_handle);
        return false;
    }
    // One deadline covers both phases: with 100 ms, a routine that returns after 70 leaves about
    // 30 for the kernel thread to vanish.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (wait_for_single_object(h, ms) != wait_result::object_0) return false;
    // glibc reuses the stack once the kernel has cleared the thread's id
    // word, which it does as the thread ends, before it gives the id up: an
    // id that no longer answers is a stack free for reuse.
    const pid_t kernel_tid = thread->kernel_tid.load();
    // Signal 0 delivers nothing and only tests whether the id exists in this process. The loop
    // polls because a detached thread cannot be joined.
    while (syscall(SYS_tgkill, getpid(), kernel_tid, 0) == 0) {
        if (ms != infinite && std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

void fail_thread_starts_for_tests(std::uint32_t count) { g_failing_thread_starts.store(count); }

void share_heap_arenas_between_threads() { mallopt(M_ARENA_MAX, 1); }

handle current_thread() { return k_current_thread_pseudo; }

std::uint32_t current_thread_id() {
    if (t_self != nullptr) return t_self->id;
    // A foreign thread gets its number on first asking and keeps it, 0 meaning none yet.
    if (t_foreign_id == 0) t_foreign_id = g_next_thread_id.fetch_add(1);
    return t_foreign_id;
}

bool get_exit_code_thread(handle h, std::uint32_t* exit_code) {
    // A foreign thread has no object to read, but as the caller it is plainly still running.
    if (h == k_current_thread_pseudo && t_self == nullptr) {
        if (exit_code != nullptr) *exit_code = still_active;
        return true;
    }
    thread_object* thread = as_thread(h);
    if (thread == nullptr) return false;
    if (exit_code == nullptr) {
        set_last_error(err::invalid_parameter);
        return false;
    }
    std::lock_guard lock(thread->mutex);
    *exit_code = thread->exit_code;
    return true;
}

std::uint32_t suspend_thread(handle) { return unsupported(), 0xFFFFFFFF; }
std::uint32_t resume_thread(handle) { return unsupported(), 0xFFFFFFFF; }
std::uint32_t set_thread_ideal_processor(handle, std::uint32_t) { return unsupported(), 0xFFFFFFFF; }
bool set_thread_priority_boost(handle, bool) { return unsupported(); }
bool get_thread_priority_boost(handle, bool*) { return unsupported(); }

std::int32_t get_thread_priority(handle h) {
    const thread_target target = target_of(h);
    if (!target.valid) return thread_priority_error_return;
    if (target.tid == 0) return target.object->priority;  // not started yet, or ended
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure from a
    // result.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(target.tid));
    if (nice == -1 && errno != 0) {
        set_last_error_from_errno(errno);
        return thread_priority_error_return;
    }
    std::int32_t nearest = 0;
    int nearest_distance = 100;
    for (auto [level, level_nice] : k_priority_to_nice) {
        const int distance = level_nice > nice ? level_nice - nice : nice - level_nice;
        // Nice 7 is 3 away from 10 and 2 from 5, giving level -1. On a tie the earlier entry
        // stays: -15 is 5 from both -10 and -20 and gives level 2.
        if (distance < nearest_distance) {
            nearest = level;
            nearest_distance = distance;
        }
    }
    return nearest;
}

bool set_thread_priority(handle h, std::int32_t priority) {
    const int* nice = nullptr;
    for (const auto& [level, level_nice] : k_priority_to_nice) {
        if (level == priority) nice = &level_nice;
    }
    // Only levels listed in the table are accepted; 3, for example, is an invalid parameter and
    // not rounded.
    if (nice == nullptr) {
        set_last_error(err::invalid_parameter);
        return false;
    }
    const thread_target target = target_of(h);
    if (!target.valid) return false;
    if (target.tid == 0) {
        set_last_error(err::invalid_handle);
        return false;
    }
    // On Linux a thread id given with PRIO_PROCESS changes that one thread's nice value, not the
    // whole process's.
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(target.tid), *nice) != 0) {
        set_last_error_from_errno(errno);
        return false;
    }
    if (target.object != nullptr) target.object->priority = priority;
    return true;
}

std::uint64_t set_thread_affinity_mask(handle h, std::uint64_t mask) {
    const thread_target target = target_of(h);
    if (!target.valid) return 0;
    if (target.tid == 0 || mask == 0) {
        set_last_error(target.tid == 0 ? err::invalid_handle : err::invalid_parameter);
        return 0;
    }
    cpu_set_t previous_set;
    CPU_ZERO(&previous_set);
    // Read before the change, since the old mask is the return value.
    if (sched_getaffinity(target.tid, sizeof previous_set, &previous_set) != 0) {
        set_last_error_from_errno(errno);
        return 0;
    }
    cpu_set_t wanted;
    CPU_ZERO(&wanted);
    for (int cpu = 0; cpu < 64; ++cpu) {
        // Mask 5 (binary 101) selects CPUs 0 and 2.
        if ((mask >> cpu) & 1U) CPU_SET(cpu, &wanted);
    }
    if (sched_setaffinity(target.tid, sizeof wanted, &wanted) != 0) {
        set_last_error_from_errno(errno);
        return 0;
    }
    std::uint64_t previous = 0;
    for (int cpu = 0; cpu < 64; ++cpu) {
        if (CPU_ISSET(cpu, &previous_set)) previous |= std::uint64_t{1} << cpu;
    }
    return previous;
}

bool get_thread_times(handle h, std::uint64_t* creation, std::uint64_t* exit, std::uint64_t* kernel,
                      std::uint64_t* user) {
    thread_object* thread = as_thread(h);
    if (thread == nullptr) return false;
    std::uint64_t times[4];
    {
        std::lock_guard lock(thread->mutex);
        times[0] = thread->creation_time;
        times[1] = thread->exit_time;
        times[2] = thread->kernel_time;
        times[3] = thread->user_time;
        // Holding the mutex keeps trampoline from marking the thread done, so a started thread's
        // stat file still exists. Before the start the id is 0, the file does not open and both
        // times stay 0.
        if (!thread->done) {
            // utime and stime are fields 14 and 15 of the task's stat line, in clock ticks.
            char path[64];
            std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(thread->tid.load()));
            if (std::FILE* file = std::fopen(path, "r")) {
                char line[1024];
                if (std::fgets(line, sizeof line, file) != nullptr) {
                    // The command name may hold blanks; fields count from the last ')'.
                    const char* rest = line;
                    for (const char* p = line; *p != '\0'; ++p) {
                        if (*p == ')') rest = p + 1;
                    }
                    unsigned long utime = 0, stime = 0;
                    // The starred fields are skipped and not counted, so 2 means both times were
                    // read.
                    if (std::sscanf(rest, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) == 2) {
                        // At 100 clock ticks a second, one tick is 100000 units, and 250 ticks
                        // make 25000000, or 2.5 s.
                        const std::uint64_t per_tick = 10000000ULL / static_cast<std::uint64_t>(sysconf(_SC_CLK_TCK));
                        times[2] = stime * per_tick;
                        times[3] = utime * per_tick;
                    }
                }
                std::fclose(file);
            }
        }
    }
    if (creation != nullptr) *creation = times[0];
    if (exit != nullptr) *exit = times[1];
    if (kernel != nullptr) *kernel = times[2];
    if (user != nullptr) *user = times[3];
    return true;
}

bool queue_user_apc(apc_routine routine, handle thread, std::uintptr_t parameter) {
    // The null check matters on foreign threads, where t_self is null too and a null handle would
    // otherwise match it.
    const bool is_self = thread == k_current_thread_pseudo || (thread != nullptr && thread == t_self);
    if (!is_self) return unsupported();
    if (routine == nullptr) {
        set_last_error(err::invalid_parameter);
        return false;
    }
    t_apcs.emplace_back(routine, parameter);
    return true;
}

void sleep_ms(std::uint32_t ms) { sleep_ex(ms, false); }

std::uint32_t sleep_ex(std::uint32_t ms, bool alertable) {
    if (alertable && run_queued_apcs()) return wait_result::io_completion;
    if (ms == infinite) {
        // pause returns after a handled signal, so the loop is what makes the sleep endless.
        for (;;) pause();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return 0;
}

}  // namespace platform
