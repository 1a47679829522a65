// Wall-clock time and the local calendar.
//
// Stands in for time() and localtime(). Tests replace the time source with
// set_time_source so that dated output is reproducible; the local calendar
// follows the process's TZ.
#pragma once

#include <cstdint>

namespace platform {

struct local_time {
    int year;    // e.g. 2008
    int month;   // 1 to 12
    int day;     // 1 to 31
    int hour;    // 0 to 23
    int minute;  // 0 to 59
    int second;  // 0 to 60
};

// Seconds since 1970-01-01 UTC, from the time source.
std::int64_t unix_time();

local_time to_local_time(std::int64_t unix_seconds);

// Replaces the time source; null restores the system clock. Tests only.
using time_source = std::int64_t (*)();
void set_time_source(time_source source);

}  // namespace platform
