#include "tests/controller/test_screen.h"

#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

#include <curses.h>

#include "controller/console_window.h"
#include "platform/terminal_relay.h"
#include "server/process_state.h"
#include "tests/support/paced_rounds.h"

namespace controller_test {

test_screen::test_screen(std::int32_t rows, std::int32_t cols, std::int32_t page_rows, std::int32_t page_cols) {
    // Without a terminal to ask, curses takes the size from the environment.
    setenv("LINES", std::to_string(rows).c_str(), 1);
    setenv("COLUMNS", std::to_string(cols).c_str(), 1);
    out = std::fopen("/dev/null", "w");
    in = std::fopen("/dev/null", "r");
    terminal = newterm("tmux-256color", out, in);
    if (terminal == nullptr) std::abort();
    start_color();
    init_pair(1, COLOR_WHITE + 8, COLOR_BLACK);
    init_pair(5, COLOR_WHITE + 8, COLOR_BLUE);
    window = newwin(rows, cols, 0, 0);
    wbkgd(window, ' ' | COLOR_PAIR(1));
    g_curses_window = window;
    g_page_rows = page_rows;
    g_page_cols = page_cols;
}

test_screen::~test_screen() {
    g_curses_window = nullptr;
    delwin(window);
    endwin();
    delscreen(terminal);
    std::fclose(in);
    std::fclose(out);
    unsetenv("LINES");
    unsetenv("COLUMNS");
}

std::string test_screen::text_at(std::int32_t row, std::int32_t col, std::int32_t length) const {
    std::string text;
    for (std::int32_t i = 0; i < length; ++i) {
        text += static_cast<char>(mvwinch(window, row, col + i) & A_CHARTEXT);
    }
    return text;
}

short test_screen::pair_at(std::int32_t row, std::int32_t col) const {
    return static_cast<short>(PAIR_NUMBER(mvwinch(window, row, col) & A_COLOR));
}

void test_screen::fill(char c) {
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    getmaxyx(window, rows, cols);
    for (std::int32_t r = 0; r < rows; ++r) {
        for (std::int32_t col = 0; col < cols; ++col) mvwaddch(window, r, col, static_cast<chtype>(c));
    }
}

bool test_screen::standard_window_blank() const {
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    getmaxyx(stdscr, rows, cols);
    for (std::int32_t r = 0; r < rows; ++r) {
        for (std::int32_t col = 0; col < cols; ++col) {
            if ((mvwinch(stdscr, r, col) & A_CHARTEXT) != ' ') return false;
        }
    }
    return true;
}

pty_terminal::pty_terminal(std::uint16_t rows, std::uint16_t cols) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = cols;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) std::abort();
    reader = std::thread([this] { drain(); });
    std::cout.flush();
    saved_in = dup(STDIN_FILENO);
    saved_out = dup(STDOUT_FILENO);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    setenv("TERM", "tmux-256color", 1);
    tcgetattr(STDIN_FILENO, &at_start);
    // The reader is the test's own thread, which a busy machine may keep
    // waiting: the relay skips no drawing for that, as it would for a
    // terminal that falls behind.
    platform::g_terminal_relay_timing.behind_ms = 60'000;
}

pty_terminal::~pty_terminal() {
    platform::g_terminal_relay_timing = platform::terminal_relay_timing{};
    std::cout.flush();
    std::fflush(stdout);
    dup2(saved_in, STDIN_FILENO);
    dup2(saved_out, STDOUT_FILENO);
    close(saved_in);
    close(saved_out);
    // With the last descriptor of its slave side closed, the reader sees the
    // terminal hang up.
    close(slave);
    reader.join();
    close(master);
}

void pty_terminal::drain() {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        std::lock_guard lock(mutex);
        // Under a test's memory limit what cannot be kept is dropped: the
        // terminal goes on taking output, as a real one does.
        try {
            received.append(buffer, static_cast<std::size_t>(n));
        } catch (const std::bad_alloc&) {
        }
        arrived.notify_all();
    }
}

std::string pty_terminal::output() const {
    std::lock_guard lock(mutex);
    return received;
}

bool pty_terminal::wait_for_output(const std::string& text, std::size_t from) const {
    std::unique_lock lock(mutex);
    return arrived.wait_for(lock, std::chrono::seconds(5),
                            [&] { return received.find(text, from) != std::string::npos; });
}

void pty_terminal::resize(std::uint16_t rows, std::uint16_t cols) const {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = cols;
    if (ioctl(master, TIOCSWINSZ, &size) != 0) std::abort();
    // Not this process's controlling terminal: no signal comes by itself.
    raise(SIGWINCH);
}

bool pty_terminal::settings_as_at_start() const {
    termios now{};
    tcgetattr(STDIN_FILENO, &now);
    return now.c_iflag == at_start.c_iflag && now.c_oflag == at_start.c_oflag && now.c_lflag == at_start.c_lflag;
}

namespace {

// A round's end as too slow to judge: its status, and a pipe for its reason.
constexpr int k_round_too_slow = 75;
int g_round_reason_fd = -1;

}  // namespace

int open_console_in_round(const pty_terminal& terminal, std::int32_t& rows, std::int32_t& cols) {
    const int result = open_console_window(rows, cols);
    // What the console's failure wrote may still be on its way to the far end.
    if (result != 0 && terminal.wait_for_output(test_support::k_console_late_text)) {
        const std::string why = test_support::console_too_late(terminal.output());
        if (g_round_reason_fd >= 0 && write(g_round_reason_fd, why.data(), why.size()) < 0) {
            // The round ends as too slow all the same.
        }
        std::_Exit(k_round_too_slow);
    }
    return result;
}

void in_paced_rounds(const std::function<void()>& child) {
    std::string rounds;
    for (int n = 1; n <= test_support::k_most_rounds; ++n) {
        int reason[2];
        if (pipe(reason) != 0) std::_Exit(k_no_timely_round);
        const pid_t round = fork();
        if (round < 0) std::_Exit(k_no_timely_round);
        if (round == 0) {
            close(reason[0]);
            g_round_reason_fd = reason[1];
            std::signal(SIGPIPE, SIG_IGN);
            child();
            std::_Exit(0);
        }
        close(reason[1]);
        int status = 0;
        while (waitpid(round, &status, 0) < 0 && errno == EINTR) {
        }
        std::string why;
        char buffer[512];
        for (ssize_t got; (got = read(reason[0], buffer, sizeof buffer)) > 0;) why.append(buffer, got);
        close(reason[0]);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != k_round_too_slow) {
            if (WIFSIGNALED(status)) {
                std::signal(WTERMSIG(status), SIG_DFL);
                raise(WTERMSIG(status));
            }
            std::_Exit(WIFEXITED(status) ? WEXITSTATUS(status) : k_no_timely_round);
        }
        rounds += (rounds.empty() ? "round " : "; round ") + std::to_string(n) + ": " + why;
    }
    std::cerr << "no round of " << test_support::k_most_rounds << " was timely: " << rounds << std::endl;
    std::_Exit(k_no_timely_round);
}

}  // namespace controller_test
