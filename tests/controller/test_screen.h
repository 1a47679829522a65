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
#include <cstdio>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include <termios.h>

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

// A death test's child whose console must open, in rounds
// (tests/support/paced_rounds.h): each round runs `child()` in a process of
// its own, and a round whose console could not be set up within the
// program's bound (a machine too busy for it) is followed by a new one.
// EXPECT_EXIT(in_paced_rounds(child), ...) judges the timely round alone:
// this process ends as that round's did; where no round was timely, with
// k_no_timely_round and each round's reason on standard error. A round
// ignores SIGPIPE, as the program does from its start: the attempt to open
// the console that a late round leaves behind writes on into the pipe that
// the failure's end of the relay closed.
inline constexpr int k_no_timely_round = 76;
[[noreturn]] void in_paced_rounds(const std::function<void()>& child);

// open_console_window(rows, cols) in a round of in_paced_rounds, on
// `terminal`: a console that could not be set up in time ends the round as
// too slow to judge.
int open_console_in_round(const pty_terminal& terminal, std::int32_t& rows, std::int32_t& cols);

}  // namespace controller_test
