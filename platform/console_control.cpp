#include "platform/console_control.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <iterator>
#include <mutex>

#include "platform/errors.h"

namespace platform {
namespace {

std::atomic<console_ctrl_handler_routine> g_handler{nullptr};
std::atomic<void (*)()> g_restore_terminal{nullptr};
std::atomic<void (*)()> g_suspend_terminal{nullptr};
std::atomic<void (*)()> g_resume_terminal{nullptr};
std::atomic<bool> g_thread_started{false};

// The events after divert_console_events: noted for wait_for_console_event.
std::mutex g_diverted_mutex;
// Never destroyed: a signal may come while the exit runs.
std::condition_variable& g_diverted_event = *new std::condition_variable;
// All three guarded by g_diverted_mutex.
bool g_diverted = false;
bool g_event_noted = false;
bool g_handler_reached = false;  // an event went to the handler before the diversion

// Either notes the event for the diverted wait (true) or records that it
// goes to the handler (false); one decision under the lock, so that a
// diversion at the same moment sees one or the other.
bool divert_or_hand_on() {
    {
        std::lock_guard<std::mutex> lock(g_diverted_mutex);
        if (!g_diverted) {
            g_handler_reached = true;
            return false;
        }
        g_event_noted = true;
    }
    g_diverted_event.notify_all();
    return true;
}

bool diverted_event_noted() {
    std::lock_guard<std::mutex> lock(g_diverted_mutex);
    return g_event_noted;
}

struct event_signal {
    int signal;
    std::uint32_t event;
};

// Two groups, each served by a thread of its own: the interrupt and break
// keys must end the process (or reach the handler) at once, also while the
// handler of a close or shutdown event waits for the program to come down.
// The terminal's job control (Ctrl-Z, fg) travels with the keys: a
// suspend must not wait behind a close or shutdown either. Neither is an
// event of the handler's.
constexpr std::uint32_t k_job_control = 0xFFFFFFFF;
constexpr event_signal k_key_events[] = {
    {SIGINT, ctrl_c_event},
    {SIGQUIT, ctrl_break_event},
    {SIGTSTP, k_job_control},
    {SIGCONT, k_job_control},
};
constexpr event_signal k_console_events[] = {
    {SIGHUP, ctrl_close_event},
    {SIGTERM, ctrl_shutdown_event},
    {SIGPWR, ctrl_shutdown_event},
    {SIGXCPU, ctrl_shutdown_event},
};

struct event_group {
    const event_signal* begin;
    const event_signal* end;

    sigset_t signals() const {
        sigset_t set;
        sigemptyset(&set);
        for (const event_signal* entry = begin; entry != end; ++entry) sigaddset(&set, entry->signal);
        return set;
    }
};

const event_group k_groups[] = {
    {std::begin(k_key_events), std::end(k_key_events)},
    {std::begin(k_console_events), std::end(k_console_events)},
};

sigset_t event_signals() {
    sigset_t set;
    sigemptyset(&set);
    for (const event_group& group : k_groups) {
        for (const event_signal* entry = group.begin; entry != group.end; ++entry) sigaddset(&set, entry->signal);
    }
    return set;
}

// `signal` raised on the calling thread with its default action, unblocked
// there: it does to the process now what it does. Left unblocked.
void raise_by_default(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
}

[[noreturn]] void take_default_action(int signal) {
    restore_terminal();
    raise_by_default(signal);
    // A default action that does not end the process (none of ours) leaves
    // nothing sensible to return to.
    _exit(128 + signal);
}

// The suspend's own: the process stops as SIGTSTP's default action stops
// it, with the terminal given back first if a console holds it; once
// continued, SIGCONT (waiting, blocked) brings the console back.
void stop_for_job_control() {
    if (void (*suspend)() = g_suspend_terminal.load()) {
        suspend();
        return;
    }
    stop_process();
}

void* event_thread(void* raw) {
    const event_group& group = *static_cast<const event_group*>(raw);
    const sigset_t set = group.signals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        if (signal == SIGTSTP) {
            stop_for_job_control();
            continue;
        }
        if (signal == SIGCONT) {
            if (void (*resume)() = g_resume_terminal.load()) resume();
            continue;
        }
        if (divert_or_hand_on()) continue;
        std::uint32_t event = 0;
        for (const event_signal* entry = group.begin; entry != group.end; ++entry) {
            if (entry->signal == signal) event = entry->event;
        }
        console_ctrl_handler_routine handler = g_handler.load();
        if (handler == nullptr || !handler(event)) take_default_action(signal);
    }
}

// Starts one detached event thread per group; 0 or the pthread error.
int start_event_threads() {
    for (const event_group& group : k_groups) {
        pthread_t thread;
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
        const int rc = pthread_create(&thread, &attr, event_thread, const_cast<event_group*>(&group));
        pthread_attr_destroy(&attr);
        if (rc != 0) return rc;
    }
    return 0;
}

// The event signals blocked in the calling thread: those it may wait for.
sigset_t blocked_event_signals() {
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    sigset_t waited;
    sigemptyset(&waited);
    for (const event_group& group : k_groups) {
        for (const event_signal* entry = group.begin; entry != group.end; ++entry) {
            if (sigismember(&blocked, entry->signal) == 1) sigaddset(&waited, entry->signal);
        }
    }
    return waited;
}

// The signals of a broken process, and the action each had before.
constexpr int k_fault_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
struct sigaction g_fault_actions[std::size(k_fault_signals)];

// Whether the process itself raised `signal`, judged only by what the kernel
// vouches for: a positive code is the kernel's own, and kill and tgkill
// (SI_USER, SI_TKILL) carry their true sender. Any other code below 1 is one
// a sender may write itself, with any process id in it (rt_sigqueueinfo):
// the program queues nothing to itself, so such a signal is always
// another's. The kernel's own code is a fault's, but for SIGABRT, which
// has no codes of its own: that one it gives where any process that may
// signal this one asks, as a file's owner signal (F_SETSIG, POLL_IN; the
// other fault signals come so with SI_SIGIO).
bool raised_by_the_process(int signal, const siginfo_t* info) {
    if (info == nullptr) return true;
    if (info->si_code > 0) return signal != SIGABRT;
    return (info->si_code == SI_USER || info->si_code == SI_TKILL) && info->si_pid == ::getpid();
}

void on_fault_signal(int signal, siginfo_t* info, void*) {
    const int saved_errno = errno;
    // Sent by another process: the shutdown event's signal, to the process,
    // for the thread that waits for it.
    if (!raised_by_the_process(signal, info)) {
        ::kill(::getpid(), SIGTERM);
        errno = saved_errno;
        return;
    }
    // The process's own: the action before takes it. A fault's instruction
    // faults again on the return; a default action is raised here, for a
    // signal that nothing raises again (a trap's instruction is passed).
    for (std::size_t i = 0; i < std::size(k_fault_signals); ++i) {
        if (k_fault_signals[i] != signal) continue;
        const struct sigaction& before = g_fault_actions[i];
        sigaction(signal, &before, nullptr);
        if ((before.sa_flags & SA_SIGINFO) == 0 && before.sa_handler == SIG_DFL) raise(signal);
    }
    errno = saved_errno;
}

}  // namespace

void block_console_signals() {
    const sigset_t set = event_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool set_console_ctrl_handler(console_ctrl_handler_routine handler, bool add) {
    if (!add) {
        g_handler = nullptr;
        return true;
    }
    if (handler == nullptr) {
        set_last_error(err::invalid_parameter);
        return false;
    }
    g_handler = handler;
    if (g_thread_started.exchange(true)) return true;

    block_console_signals();
    const int rc = start_event_threads();
    if (rc != 0) {
        // Unblocked, a close or shutdown would end the process by its
        // default action, without a handler's say and without a status.
        g_thread_started = false;
        set_last_error_from_errno(rc);
        return false;
    }
    return true;
}

void divert_console_events() {
    std::lock_guard<std::mutex> lock(g_diverted_mutex);
    g_diverted = true;
    // A close or shutdown that the handler took just before is still bringing
    // the program down: it asked for the end that this one now makes.
    if (g_handler_reached) g_event_noted = true;
}

bool wait_for_console_event(std::uint32_t ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    if (g_thread_started.load()) {
        std::unique_lock<std::mutex> lock(g_diverted_mutex);
        return g_diverted_event.wait_until(lock, deadline, [] { return g_event_noted; });
    }
    // No event thread takes the signals: they wait, blocked, for this one.
    const sigset_t waited = blocked_event_signals();
    for (;;) {
        if (diverted_event_noted()) return true;
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return diverted_event_noted();
        const auto whole = std::chrono::duration_cast<std::chrono::seconds>(left);
        const auto part = std::chrono::duration_cast<std::chrono::nanoseconds>(left - whole);
        const timespec timeout{static_cast<std::time_t>(whole.count()), static_cast<long>(part.count())};
        const int signal = sigtimedwait(&waited, nullptr, &timeout);
        if (signal == SIGTSTP) {
            stop_process();
            continue;
        }
        if (signal == SIGCONT) continue;
        if (signal > 0) return true;
        if (errno == EAGAIN) return diverted_event_noted();
    }
}

void ignore_failed_write_signals() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

void ignore_unused_signals() {
    for (const int unused : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGSTKFLT}) signal(unused, SIG_IGN);
    // SIGRTMIN is a call: the C library reserves the first few for itself.
    for (int real_time = SIGRTMIN; real_time <= SIGRTMAX; ++real_time) signal(real_time, SIG_IGN);
}

void end_on_sent_fault_signals() {
    for (std::size_t i = 0; i < std::size(k_fault_signals); ++i) {
        struct sigaction action {};
        action.sa_sigaction = on_fault_signal;
        // On a sanitizer's stack of its own where it keeps one: a stack that
        // overflowed has no room for the handler.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        sigaction(k_fault_signals[i], &action, &g_fault_actions[i]);
    }
}

void set_terminal_restore_hook(void (*hook)()) { g_restore_terminal = hook; }

void set_job_control_hooks(void (*suspend)(), void (*resume)()) {
    g_suspend_terminal = suspend;
    g_resume_terminal = resume;
}

void stop_process() {
    // Stops every thread; returns once the process is continued.
    raise_by_default(SIGTSTP);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    pthread_sigmask(SIG_BLOCK, &only, nullptr);
}

void restore_terminal() {
    if (void (*restore)() = g_restore_terminal.load()) restore();
}

}  // namespace platform
