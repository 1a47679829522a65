#include "platform/clock.h"

#include <time.h>

#include <atomic>
#include <ctime>

namespace platform {
namespace {
std::atomic<time_source> g_source{nullptr};
std::atomic<time_source> g_run_clock_source{nullptr};
}  // namespace

std::int64_t unix_time() {
    if (time_source source = g_source.load()) return source();
    return static_cast<std::int64_t>(std::time(nullptr));
}

local_time to_local_time(std::int64_t unix_seconds) {
    const std::time_t t = static_cast<std::time_t>(unix_seconds);
    std::tm fields{};
    localtime_r(&t, &fields);
    return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec};
}

std::int64_t run_clock_seconds() {
    if (time_source source = g_run_clock_source.load()) return source();
    // Boot time rather than the monotonic clock: a run that spans a suspend
    // lasts, as its dates say, the suspend too.
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec);
}

void set_time_source(time_source source) { g_source = source; }

void set_run_clock_source(time_source source) { g_run_clock_source = source; }

}  // namespace platform
