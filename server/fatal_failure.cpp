#include "server/fatal_failure.h"

#include <atomic>
#include <cstdlib>

#include "platform/console_control.h"
#include "platform/thread.h"

namespace {
std::atomic<std::uint32_t> g_pause_ms{10000};
}  // namespace

void fatal_failure(const myException& failure) {
    // A console window would hide the report and leave the terminal as curses
    // set it: the terminal comes back first, and the report is read there.
    platform::restore_terminal();
    // Memory may have run out: the exit comes whether or not the report does.
    try {
        failure.report();
    } catch (...) {
    }
    platform::sleep_ms(g_pause_ms.load());
    std::exit(1);
}

void set_fatal_failure_pause_ms(std::uint32_t ms) { g_pause_ms.store(ms); }
