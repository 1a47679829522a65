// What the console costs in time by terminal size, run by hand: for each
// size, in a process of its own that owns a pseudo terminal of that size,
// the console is opened, drawn whole, and closed as a conversation's end
// closes it; then opened again and closed as the program's exit closes it.
// Beside it run threads that wake as often as the program's key thread,
// beeper and steps do, on other processors: the system must then tell those
// processors of every mapping the console gives back, which is most of a
// close's cost.
//
// Usage: console_costs [ROWSxCOLS ...] (a set of sizes up to 4000x4000 by
// default). Times in ms; the median of three rounds.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

using clock_type = std::chrono::steady_clock;

using size = bench_support::terminal_size;

double ms_of(const std::function<void()>& what) {
    const auto start = clock_type::now();
    what();
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

void draw_whole_window() {
    std::lock_guard curses(g_curses_lock);
    const curses_allocations mapped;
    WINDOW* const window = console_window_to_draw();
    if (window == nullptr) return;
    int rows = 0;
    int cols = 0;
    getmaxyx(window, rows, cols);
    const std::string text(static_cast<std::size_t>(cols - 1), 'x');
    for (int row = 0; row < rows; ++row) mvwaddstr(window, row, 0, text.c_str());
    wrefresh(window);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One line of the table, in a child that owns the terminal.
void measure(size at) {
    const int saved_out = bench_support::take_pseudo_terminal(at, "tmux-256color").saved_out;
    if (saved_out < 0) return;
    // The program's key thread, beeper and a connection's step.
    std::atomic<bool> stop{false};
    std::vector<std::thread> wakers;
    for (int i = 0; i < 3; ++i) {
        wakers.emplace_back([&stop] {
            while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        });
    }

    std::vector<double> open;
    std::vector<double> draw;
    std::vector<double> close;
    std::vector<double> exit_close;
    bool opened = true;
    for (int round = 0; round < 3 && opened; ++round) {
        std::int32_t rows = 0;
        std::int32_t cols = 0;
        open.push_back(ms_of([&] { opened = open_console_window(rows, cols) == 0; }));
        if (!opened) break;
        draw.push_back(ms_of(draw_whole_window));
        close.push_back(ms_of(close_console_window));
        if (open_console_window(rows, cols) != 0) break;
        g_shutdown_requested = 1;
        exit_close.push_back(ms_of(close_console_window));
        g_shutdown_requested = 0;
    }
    stop = true;
    for (std::thread& t : wakers) t.join();
    char line[160];
    if (exit_close.empty()) {
        std::snprintf(line, sizeof line, "%5dx%-5d  no console (%.0f ms)\n", at.rows, at.cols, open.back());
    } else {
        std::snprintf(line, sizeof line, "%5dx%-5d %9.0f %9.0f %9.0f %9.0f\n", at.rows, at.cols, median(open),
                      median(draw), median(close), median(exit_close));
    }
    (void)!write(saved_out, line, std::strlen(line));
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<size> sizes = bench_support::sizes_named(
        argc, argv,
        {{60, 200}, {127, 319}, {400, 1000}, {1000, 40}, {1000, 1000}, {2000, 2000}, {3000, 3000}, {4000, 4000}});
    std::printf("%-11s %9s %9s %9s %9s\n", "size", "open", "draw", "close", "at exit");
    std::fflush(stdout);
    for (const size s : sizes) {
        const pid_t pid = fork();
        if (pid == 0) {
            measure(s);
            _exit(0);
        }
        waitpid(pid, nullptr, 0);
    }
    return 0;
}
