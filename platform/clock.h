// Wall-clock time, the local calendar, and a clock for lengths of time.
//
// Stands in for time() and localtime(). The wall clock dates what is
// written; it may be stepped (by an operator, by a time service), so a
// length of time is measured on the run clock, which never steps. Tests
// replace either source so that dated output and lengths are reproducible;
// the local calendar follows the process's TZ.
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

// Whole seconds on the run clock, from some fixed point: the difference of
// two readings is the time that passed between them, a suspended machine's
// sleep included (as on the wall clock), a step of the wall clock not.
std::int64_t run_clock_seconds();

// Replace the time source and the run clock; null restores the system's.
// Tests only.
using time_source = std::int64_t (*)();
void set_time_source(time_source source);
void set_run_clock_source(time_source source);

}  // namespace platform
