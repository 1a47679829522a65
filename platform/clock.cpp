#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace platform {
namespace {
std::atomic<time_source> g_source{nullptr};
}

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

void set_time_source(time_source source) { g_source = source; }

}  // namespace platform
