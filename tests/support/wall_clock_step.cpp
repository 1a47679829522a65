// A wall clock stepped during a run, as an operator or a time service steps
// it, for tests of the whole program: preloaded into it (LD_PRELOAD), this
// library moves the wall clock (time, gettimeofday, and clock_gettime of the
// real-time clocks) by the second number of KV_TEST_WALL_CLOCK_STEP, in
// seconds, once its first number of seconds have passed since the library
// was loaded ("2 -7200": two hours back, two seconds into the run). Every
// other clock reads as it is. Without the variable nothing moves.
#include <dlfcn.h>
#include <sys/time.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

using clock_gettime_function = int (*)(clockid_t, timespec*);

clock_gettime_function real_clock_gettime() {
    static const auto real = reinterpret_cast<clock_gettime_function>(dlsym(RTLD_NEXT, "clock_gettime"));
    return real;
}

struct planned_step {
    long after = 0;
    long seconds = 0;
    bool planned = false;
    timespec loaded{};
};

const planned_step& plan() {
    static const planned_step step = [] {
        planned_step s;
        if (const char* text = std::getenv("KV_TEST_WALL_CLOCK_STEP")) {
            s.planned = std::sscanf(text, "%ld %ld", &s.after, &s.seconds) == 2;
        }
        real_clock_gettime()(CLOCK_MONOTONIC, &s.loaded);
        return s;
    }();
    return step;
}

__attribute__((constructor)) void plan_at_load() { plan(); }

long step_now() {
    const planned_step& step = plan();
    if (!step.planned) return 0;
    timespec now{};
    real_clock_gettime()(CLOCK_MONOTONIC, &now);
    return now.tv_sec - step.loaded.tv_sec >= step.after ? step.seconds : 0;
}

}  // namespace

extern "C" int clock_gettime(clockid_t clock, timespec* now) noexcept {
    const int result = real_clock_gettime()(clock, now);
    if (result == 0 && (clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE)) now->tv_sec += step_now();
    return result;
}

extern "C" time_t time(time_t* now) noexcept {
    timespec wall{};
    clock_gettime(CLOCK_REALTIME, &wall);
    if (now != nullptr) *now = wall.tv_sec;
    return wall.tv_sec;
}

extern "C" int gettimeofday(timeval* now, void*) noexcept {
    timespec wall{};
    const int result = clock_gettime(CLOCK_REALTIME, &wall);
    if (result == 0) *now = {wall.tv_sec, wall.tv_nsec / 1000};
    return result;
}
