// What the console's curses takes of the address space, run by hand: for
// each terminal size, terminal type and locale, the console is opened in a
// pseudo terminal of that size, and each kind of curses use is made once in
// a fork of its own, whose peak address space (VmPeak starts at VmSize in a
// fork) tells what that use newly took. The budgets of
// server/curses_memory.cpp come from these figures.
//
// Columns (KiB): what the open left held, its peak, and what a drawing of
// the whole window, a clear of the window, a beep, a key read and a resize to half and to
// one and a half times the size took at their peak beyond what was held
// before them; then what the console still held after it was given up, and
// the budget the check asks for the open, for comparison.
//
// Usage: console_memory [ROWSxCOLS ...] (a set of sizes up to 1000x400 by
// default).
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <curses.h>

#include "bench/pseudo_terminal.h"
#include "controller/console_window.h"
#include "server/curses_memory.h"
#include "server/process_state.h"

namespace {

using bench_support::drain;
using size = bench_support::terminal_size;

long status_kib(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
    }
    return -1;
}


// `use` in a fork: how far the address space rose above where it stood.
long peak_of(int master, const std::function<void()>& use) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        drain(master);
        const long before = status_kib("VmSize:");
        use();
        const long rise = status_kib("VmPeak:") - before;
        (void)!write(ends[1], &rise, sizeof rise);
        _exit(0);
    }
    close(ends[1]);
    long rise = -1;
    if (read(ends[0], &rise, sizeof rise) != sizeof rise) rise = -1;
    close(ends[0]);
    waitpid(pid, nullptr, 0);
    return rise;
}

void resize_terminal(int slave, size to) {
    winsize w{};
    w.ws_row = static_cast<unsigned short>(to.rows);
    w.ws_col = static_cast<unsigned short>(to.cols);
    ioctl(slave, TIOCSWINSZ, &w);
}

int read_key() {
    std::lock_guard curses(g_curses_lock);
    const curses_allocations mapped;
    if (g_curses_window == nullptr) return -2;
    // As the key thread takes a new size.
    int rows = LINES;
    int cols = COLS;
    terminal_size_now(rows, cols);
    if (rows != LINES || cols != COLS) resizeterm(rows, cols);
    keypad(g_curses_window, TRUE);
    nodelay(g_curses_window, TRUE);
    return wgetch(g_curses_window);
}

// Curses' own calls, without the program's check before them: its probe of
// the address space would count in the peak.
void draw_whole_window() {
    std::lock_guard curses(g_curses_lock);
    const curses_allocations mapped;
    int rows = 0;
    int cols = 0;
    getmaxyx(g_curses_window, rows, cols);
    const std::string text(static_cast<std::size_t>(cols - 1), 'x');
    for (int row = 0; row < rows; ++row) mvwaddstr(g_curses_window, row, 0, text.c_str());
    wrefresh(g_curses_window);
}

// The open's curses calls as open_console_window makes them, on a window of
// the largest size.
void open_curses() {
    std::lock_guard curses(g_curses_lock);
    const curses_allocations mapped;
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) return;
    start_color();
    WINDOW* window = newwin(std::min(LINES, 127), std::min(COLS, 319), 0, 0);
    werase(stdscr);
    werase(window);
    wrefresh(window);
}

// One line of the table, in a child that owns the terminal.
void measure(size at, const char* term, const char* locale) {
    const bench_support::pseudo_terminal pty = bench_support::take_pseudo_terminal(at, term);
    if (pty.saved_out < 0) return;
    const int master = pty.master;
    const int slave = pty.slave;
    const int saved_out = pty.saved_out;
    std::setlocale(LC_CTYPE, locale);

    const long before = status_kib("VmSize:");
    const long open_peak = peak_of(master, open_curses);
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    const bool open = open_console_window(rows, cols) == 0;
    const long held = status_kib("VmSize:") - before;
    long uses[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
    long left = -1;
    if (open) {
        uses[0] = peak_of(master, draw_whole_window);
        uses[1] = peak_of(master, [] {
            std::lock_guard curses(g_curses_lock);
            const curses_allocations mapped;
            wclear(g_curses_window);
            wrefresh(g_curses_window);
        });
        uses[2] = peak_of(master, [] {
            std::lock_guard curses(g_curses_lock);
            const curses_allocations mapped;
            beep();
        });
        uses[3] = peak_of(master, [] { read_key(); });
        uses[4] = peak_of(master, [&] {
            resize_terminal(slave, {at.rows / 2, at.cols / 2});
            read_key();
        });
        uses[5] = peak_of(master, [&] {
            resize_terminal(slave, {at.rows * 3 / 2, at.cols * 3 / 2});
            read_key();
        });
        uses[6] = peak_of(master, [&] {
            resize_terminal(slave, {at.rows + 1, at.cols + 1});
            read_key();
        });
        uses[7] = peak_of(master, [&] {
            resize_terminal(slave, {at.rows * 2, at.cols * 2});
            read_key();
        });
        {
            std::lock_guard curses(g_curses_lock);
            give_up_console_window();
        }
        left = status_kib("VmSize:") - before;
    }
    char line[256];
    std::snprintf(line, sizeof line, "%4dx%-5d %-13s %-7s %7ld %7ld %6ld %6ld %6ld %6ld %7ld %7ld %7ld %7ld %7ld %7zu\n",
                  at.rows, at.cols, term, locale, held, open_peak, uses[0], uses[1], uses[2], uses[3], uses[4], uses[5],
                  uses[6], uses[7], left,
                  curses_budget(at.rows, at.cols) >> 10);
    (void)!write(saved_out, line, std::strlen(line));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<size> sizes = bench_support::sizes_named(
        argc, argv, {{51, 40}, {60, 200}, {127, 319}, {400, 40}, {60, 1000}, {400, 1000}});
    std::printf("%-10s %-13s %-7s %7s %7s %6s %6s %6s %6s %7s %7s %7s %7s %7s %7s\n", "size", "TERM", "locale",
                "held", "peak", "draw", "clear", "beep", "key", "half", "x1.5", "+1", "x2", "left", "budget");
    std::fflush(stdout);
    for (const size s : sizes) {
        for (const char* term : {"xterm", "tmux-256color"}) {
            for (const char* locale : {"C", "C.UTF-8"}) {
                const pid_t pid = fork();
                if (pid == 0) {
                    measure(s, term, locale);
                    _exit(0);
                }
                waitpid(pid, nullptr, 0);
            }
        }
    }
    return 0;
}
