// Curses screens for the console's tests.
//
// test_screen: a screen that writes to nowhere, with one window of a given
// size made the console window (g_curses_window) and a grid of page sizes;
// what was drawn is read back from the window.
//
// pty_terminal: a pseudo terminal of a given size that stands in for the
// program's standard input and output while it lives, so that the console
// window can be opened as on a real terminal; what the program wrote to the
// terminal can be read from its far end. Its reader keeps up, however busy
// the machine: the console skips no drawing meanwhile.
#pragma once

#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <sys/wait.h>
#include <termios.h>

#include <gtest/gtest.h>

#include "tests/support/timely_runs.h"

struct screen;
struct _win_st;

namespace controller_test {

class test_screen {
public:
    test_screen(std::int32_t rows, std::int32_t cols, std::int32_t page_rows, std::int32_t page_cols);
    ~test_screen();
    test_screen(const test_screen&) = delete;
    test_screen& operator=(const test_screen&) = delete;

    // `length` characters of the window from (row, col).
    std::string text_at(std::int32_t row, std::int32_t col, std::int32_t length) const;
    // The colour pair of the character at (row, col).
    short pair_at(std::int32_t row, std::int32_t col) const;
    // Fills the whole window with `c`.
    void fill(char c);
    // True while nothing was drawn on the screen's standard window, which
    // lies under the console window.
    bool standard_window_blank() const;

private:
    std::FILE* out;
    std::FILE* in;
    screen* terminal;
    _win_st* window;
};

class pty_terminal {
public:
    pty_terminal(std::uint16_t rows, std::uint16_t cols);
    ~pty_terminal();
    pty_terminal(const pty_terminal&) = delete;
    pty_terminal& operator=(const pty_terminal&) = delete;

    // Everything written to the terminal so far.
    std::string output() const;
    // Waits until the output holds `text` at or after `from`; false after 5 s.
    bool wait_for_output(const std::string& text, std::size_t from = 0) const;
    // Whether the terminal's input, output and local modes are as when it
    // was made: a console that was closed or given up must leave them so.
    bool settings_as_at_start() const;
    // The terminal's new size, told to this process as its window's resize.
    void resize(std::uint16_t rows, std::uint16_t cols) const;

private:
    void drain();

    int master = -1;
    int slave = -1;
    int saved_in = -1;
    int saved_out = -1;
    termios at_start{};
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    std::string received;
    std::thread reader;
};

// A death test's child whose console could not be set up within the
// program's bound (a machine too busy for it) exits with this status, and
// expect_exit_0_timely runs it again (tests/support/timely_runs.h).
inline constexpr int k_console_late_status = 75;

// Exits with `status`, or with k_console_late_status where `terminal` shows
// that the console could not be set up in time: for a child's failures.
[[noreturn]] void exit_unless_late(int status, const pty_terminal& terminal);

// EXPECT_EXIT(child(), ExitedWithCode(0), ""), again while the child exits
// with k_console_late_status, at most k_most_late_runs times; `what` names
// the case in a failure. The child ignores SIGPIPE, as the program does from
// its start: an attempt to open the console that a late run left behind
// writes on into the pipe that the failure's end of the relay closed.
template <class Child>
void expect_exit_0_timely(Child child, const std::string& what = "") {
    for (int run = 1;; ++run) {
        int status = -1;
        EXPECT_EXIT((std::signal(SIGPIPE, SIG_IGN), child()), ([&status](int exit_status) {
                        status = exit_status;
                        return WIFEXITED(exit_status) &&
                               (WEXITSTATUS(exit_status) == 0 || WEXITSTATUS(exit_status) == k_console_late_status);
                    }),
                    "")
            << what;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != k_console_late_status) return;
        if (run == test_support::k_most_late_runs) {
            ADD_FAILURE() << what << ": the console was set up too late in every one of " << run << " runs";
            return;
        }
        std::cerr << "run " << run << " set the console up too late; run again\n";
    }
}

}  // namespace controller_test
