// A pseudo terminal of a given size made the calling process's standard
// input and output, so that the console's drivers (run by hand) open curses
// on it as on a real terminal; and the sizes such a driver is asked for.
#pragma once

#include <pty.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace bench_support {

struct terminal_size {
    int rows;
    int cols;
};

// The sizes named on the command line (ROWSxCOLS), or `otherwise`.
inline std::vector<terminal_size> sizes_named(int argc, char** argv, std::vector<terminal_size> otherwise) {
    std::vector<terminal_size> sizes;
    for (int i = 1; i < argc; ++i) {
        terminal_size s{};
        if (std::sscanf(argv[i], "%dx%d", &s.rows, &s.cols) == 2) sizes.push_back(s);
    }
    return sizes.empty() ? otherwise : sizes;
}

// The terminal's far end is read and dropped, so that no drawing waits. The
// thread does not survive a fork: a child that draws drains again.
inline void drain(int master) {
    std::thread([master] {
        char buffer[1 << 16];
        while (read(master, buffer, sizeof buffer) > 0) {
        }
    }).detach();
}

struct pseudo_terminal {
    int master = -1;
    int slave = -1;
    int saved_out = -1;  // standard output as it was; -1: no terminal was made
};

// Standard input and output on a new pseudo terminal of `at`, TERM `term`,
// its far end drained.
inline pseudo_terminal take_pseudo_terminal(terminal_size at, const char* term) {
    pseudo_terminal made;
    winsize w{};
    w.ws_row = static_cast<unsigned short>(at.rows);
    w.ws_col = static_cast<unsigned short>(at.cols);
    if (openpty(&made.master, &made.slave, nullptr, nullptr, &w) != 0) return made;
    std::fflush(stdout);
    made.saved_out = dup(STDOUT_FILENO);
    dup2(made.slave, STDIN_FILENO);
    dup2(made.slave, STDOUT_FILENO);
    setenv("TERM", term, 1);
    drain(made.master);
    return made;
}

}  // namespace bench_support
