#include "server/fatal_failure.h"

#include <atomic>
#include <cstdlib>

#include "platform/thread.h"

namespace {
std::atomic<std::uint32_t> g_pause_ms{10000};
}  // namespace

void fatal_failure(const myException& failure) {
    failure.report();
    platform::sleep_ms(g_pause_ms.load());
    std::exit(1);
}

void set_fatal_failure_pause_ms(std::uint32_t ms) { g_pause_ms.store(ms); }
