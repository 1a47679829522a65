// The signals whose default action would end a process, other than those
// the README gives ways out of their own (SIGTERM, SIGHUP, SIGINT, SIGQUIT,
// SIGKILL) and those that mean the process itself is broken or being
// debugged: what the program does on each. Plain facts about the program's
// ways out, for its tests; nothing of the code under test.
#pragma once

#include <signal.h>

#include <string>
#include <vector>

namespace test_support {

struct ending_signal {
    int number;
    std::string name;
    // True: it ends the program as SIGTERM does; false: it is ignored.
    bool shuts_down;
};

inline std::vector<ending_signal> ending_signals() {
    std::vector<ending_signal> signals = {
        {SIGPWR, "SIGPWR", true},       {SIGXCPU, "SIGXCPU", true},   {SIGUSR1, "SIGUSR1", false},
        {SIGUSR2, "SIGUSR2", false},    {SIGALRM, "SIGALRM", false},  {SIGVTALRM, "SIGVTALRM", false},
        {SIGPROF, "SIGPROF", false},    {SIGIO, "SIGIO", false},      {SIGSTKFLT, "SIGSTKFLT", false},
    };
    // Those the C library leaves to applications; it keeps the ones below.
    for (int number = SIGRTMIN; number <= SIGRTMAX; ++number) {
        signals.push_back({number, "SIGRTMIN+" + std::to_string(number - SIGRTMIN), false});
    }
    return signals;
}

// The signals that say a process itself is broken or being debugged. The
// program keeps their default for its own faults; sent by another process
// (kill -SEGV), each ends it as SIGTERM does.
inline std::vector<ending_signal> fault_signals() {
    return {{SIGSEGV, "SIGSEGV", true}, {SIGBUS, "SIGBUS", true},   {SIGILL, "SIGILL", true}, {SIGFPE, "SIGFPE", true},
            {SIGABRT, "SIGABRT", true}, {SIGTRAP, "SIGTRAP", true}, {SIGSYS, "SIGSYS", true}};
}

// The signals of ending_signals that the program ignores.
inline std::vector<ending_signal> ignored_signals() {
    std::vector<ending_signal> ignored;
    for (const ending_signal& signal : ending_signals()) {
        if (!signal.shuts_down) ignored.push_back(signal);
    }
    return ignored;
}

}  // namespace test_support
