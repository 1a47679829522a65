#include "server/fatal_failure.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/console_control.h"

namespace {

std::atomic<std::uint32_t> g_pause_ms{10000};

// Who ends the process: a fatal failure or main's return, whichever comes
// first. Two ends at once would be two exits, which the runtime does not
// allow.
enum class process_end { open, failing, normal };
std::atomic<process_end> g_end{process_end::open};

[[noreturn]] void wait_for_the_end() {
    for (;;) g_end.wait(g_end.load());
}

}  // namespace

void fatal_failure(const myException& failure) {
    process_end before = process_end::open;
    g_end.compare_exchange_strong(before, process_end::failing);
    if (before == process_end::failing) wait_for_the_end();
    // A signal during the report or the pause (a service manager's stop, a
    // closed terminal, the interrupt key) would otherwise run a shutdown
    // that ends with status 0, or end the process by its default action.
    platform::divert_console_events();
    // A console window would hide the report and leave the terminal as curses
    // set it: the terminal comes back first, and the report is read there.
    platform::restore_terminal();
    // Memory may have run out: the exit comes whether or not the report does.
    try {
        failure.report();
    } catch (...) {
    }
    // Main's return has begun the exit already: a second one is not allowed.
    if (before == process_end::normal) _exit(1);
    platform::wait_for_console_event(g_pause_ms.load());
    std::exit(1);
}

void claim_normal_end() {
    process_end before = process_end::open;
    if (!g_end.compare_exchange_strong(before, process_end::normal) && before == process_end::failing) {
        wait_for_the_end();
    }
}

void set_fatal_failure_pause_ms(std::uint32_t ms) { g_pause_ms.store(ms); }
