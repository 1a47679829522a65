#include "platform/console_control.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <iterator>

#include "platform/errors.h"

namespace platform {
namespace {

std::atomic<console_ctrl_handler_routine> g_handler{nullptr};
std::atomic<void (*)()> g_restore_terminal{nullptr};
std::atomic<bool> g_thread_started{false};

struct event_signal {
    int signal;
    std::uint32_t event;
};

// Two groups, each served by a thread of its own: the interrupt and break
// keys must end the process (or reach the handler) at once, also while the
// handler of a close or shutdown event waits for the program to come down.
constexpr event_signal k_key_events[] = {
    {SIGINT, ctrl_c_event},
    {SIGQUIT, ctrl_break_event},
};
constexpr event_signal k_console_events[] = {
    {SIGHUP, ctrl_close_event},
    {SIGTERM, ctrl_shutdown_event},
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

[[noreturn]] void take_default_action(int signal) {
    restore_terminal();
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigaction(signal, &action, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    // A default action that does not end the process (none of ours) leaves
    // nothing sensible to return to.
    _exit(128 + signal);
}

void* event_thread(void* raw) {
    const event_group& group = *static_cast<const event_group*>(raw);
    const sigset_t set = group.signals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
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

}  // namespace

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

    const sigset_t set = event_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    const int rc = start_event_threads();
    if (rc != 0) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        g_thread_started = false;
        set_last_error_from_errno(rc);
        return false;
    }
    return true;
}

void ignore_failed_write_signals() {
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);
}

void set_terminal_restore_hook(void (*hook)()) { g_restore_terminal = hook; }

void restore_terminal() {
    if (void (*restore)() = g_restore_terminal.load()) restore();
}

}  // namespace platform
