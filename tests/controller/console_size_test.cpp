// The terminal sizes the console takes: the size curses takes, whatever
// gives it (the terminal, or where it gives none the size its type
// describes, or 24 x 80), is the one the open looks up and measures; and a
// terminal larger than curses is given is declined before curses takes its
// size, at the start and when the terminal grows so.
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include <curses.h>

#include "controller/console_terminal.h"
#include "controller/console_window.h"
#include "server/console_threads.h"
#include "server/curses_memory.h"
#include "server/process_state.h"
#include "tests/support/address_space.h"
#include "tests/controller/test_screen.h"
#include "tests/support/terminfo_entry.h"

namespace {

std::string size_text(int rows, int cols) { return std::to_string(rows) + " x " + std::to_string(cols); }

// Each case in a process of its own: curses keeps its terminal types.
TEST(ConsoleTerminalSizeDeathTest, TheLookUpGivesTheSizeCursesTakes) {
    struct Case {
        std::uint16_t rows, cols;            // the terminal's own size
        int described_rows, described_cols;  // its type's; 0: none
        int expected_rows, expected_cols;
    };
    const Case cases[] = {
        {0, 0, 60, 100, 60, 100},
        {0, 120, 60, 100, 60, 120},
        {70, 0, 60, 100, 70, 100},
        {55, 90, 60, 100, 55, 90},
        {0, 0, 0, 0, 24, 80},
        {55, 90, 0, 0, 55, 90},
    };
    for (const Case& c : cases) {
        const auto child = [&c] {
            controller_test::pty_terminal terminal(c.rows, c.cols);
            const test_support::terminfo_entry type(c.described_rows, c.described_cols);
            type.use_here();
            // Left from another terminal: curses must not take it.
            setenv("LINES", "3000", 1);
            setenv("COLUMNS", "2000", 1);
            std::lock_guard curses(g_curses_lock);
            keep_curses_to_the_checked_size();
            const terminal_look_up found = look_up_terminal(type.name().c_str());
            if (!found.can_show) std::_Exit(10);
            if (found.rows != c.expected_rows || found.cols != c.expected_cols) std::_Exit(11);
            // The type's own size, whatever the terminal's: what curses
            // opens at on a pipe, which has no size.
            if (found.described_rows != (c.described_rows > 0 ? c.described_rows : 24) ||
                found.described_cols != (c.described_cols > 0 ? c.described_cols : 80)) {
                std::_Exit(14);
            }
            SCREEN* const screen = newterm(nullptr, stdout, stdin);
            if (screen == nullptr) std::_Exit(12);
            const bool taken = LINES == c.expected_rows && COLS == c.expected_cols;
            endwin();
            std::_Exit(taken ? 0 : 13);
        };
        EXPECT_EXIT(child(), testing::ExitedWithCode(0), "")
            << "a terminal of " << size_text(c.rows, c.cols) << ", described as "
            << size_text(c.described_rows, c.described_cols)
            << " (11: looked up otherwise, 13: curses took another, 14: the type's own size looked up otherwise)";
    }
}

// The largest terminal in each dimension opens; one row or column more is
// declined with the reason and the size, having written nothing else to the
// terminal, and in an address space that leaves curses no room for such a
// terminal: it took nothing at that size. A size its type describes counts
// as any other.
TEST(ConsoleTerminalSizeDeathTest, ATerminalTooLargeIsDeclinedBeforeCursesTakesIt) {
    struct Case {
        std::uint16_t rows, cols;
        int described_rows, described_cols;  // 0: tmux-256color's
        int taken_rows, taken_cols;          // the size declined; 0: none, it opens
        bool described = false;              // declined for the size its type describes
    };
    const Case cases[] = {
        {1001, 100, 0, 0, 1001, 100},
        {100, 1001, 0, 0, 100, 1001},
        {0, 0, 32767, 32767, 32767, 32767},
        {0, 100, 1001, 1001, 1001, 100},
        {1000, 1000, 0, 0, 0, 0},
        // Curses opens at the type's size first, on a pipe that has none.
        {60, 100, 32767, 32767, 32767, 32767, true},
    };
    for (const Case& c : cases) {
        const auto child = [&c] {
            controller_test::pty_terminal terminal(c.rows, c.cols);
            std::optional<test_support::terminfo_entry> type;
            if (c.described_rows > 0) {
                type.emplace(c.described_rows, c.described_cols);
                type->use_here();
            }
            const bool opens = c.taken_rows == 0;
#if !defined(KV_SANITIZE)
            // AddressSanitizer's shadow memory leaves no such limit room.
            if (!opens) {
                const rlim_t limit = test_support::address_space_now() + room_for_serving() + (std::size_t{16} << 20);
                const rlimit tight{limit, limit};
                if (setrlimit(RLIMIT_AS, &tight) != 0) std::_Exit(10);
            }
#endif
            std::int32_t rows = 0;
            std::int32_t cols = 0;
            const int result =
                opens ? controller_test::open_console_in_round(terminal, rows, cols) : open_console_window(rows, cols);
            if (opens) std::_Exit(result == 0 && g_curses_window != nullptr ? 0 : 11);
            if (result != 1 || g_curses_window != nullptr) std::_Exit(12);
            const std::string size =
                std::to_string(c.taken_rows) + " rows and " + std::to_string(c.taken_cols) + " columns";
            const std::string reason = "\r\n\r\nThe console is not shown: " +
                                       (c.described ? "the terminal's type describes " + size + ", too large for it"
                                                    : "a terminal of " + size + " is too large for it") +
                                       " (1000 rows and 1000 columns at most).\r\n";
            if (!terminal.wait_for_output(reason)) std::_Exit(13);
            std::_Exit(terminal.output() == reason ? 0 : 14);
        };
        EXPECT_EXIT(controller_test::in_paced_rounds(child), testing::ExitedWithCode(0), "")
            << "a terminal of " << size_text(c.rows, c.cols) << ", described as "
            << size_text(c.described_rows, c.described_cols)
            << " (11: did not open, 12: opened, 13: another reason, 14: more than the reason written)";
    }
}

// An open console whose terminal grows beyond the largest is given up at the
// key thread's next read, before curses takes the new size, as one short of
// memory is: the terminal gets its settings back and a line saying why, and
// reports go out as plain lines from then on.
TEST(ConsoleTerminalSizeDeathTest, AConsoleWhoseTerminalGrowsTooLargeIsGivenUp) {
    struct Case {
        std::uint16_t rows, cols;
    };
    for (const Case c : {Case{1001, 100}, Case{60, 1001}}) {
        const auto child = [c] {
            controller_test::pty_terminal terminal(60, 100);
            std::int32_t rows = 0;
            std::int32_t cols = 0;
            if (controller_test::open_console_in_round(terminal, rows, cols) != 0) std::_Exit(10);
            g_console_thread_timing.key_tick_ms = 1;
            start_controller_threads();
            terminal.resize(c.rows, c.cols);
            const std::string reason = "\r\n\r\nThe console is closed: a terminal of " + std::to_string(c.rows) +
                                       " rows and " + std::to_string(c.cols) +
                                       " columns is too large for it (1000 rows and 1000 columns at most).\r\n";
            if (!terminal.wait_for_output(reason)) std::_Exit(11);
            {
                std::lock_guard curses(g_curses_lock);
                if (g_curses_window != nullptr) std::_Exit(12);
            }
            if (!terminal.settings_as_at_start()) std::_Exit(13);
            const std::size_t from = terminal.output().size();
            report_on_console("after the console\n");
            if (!terminal.wait_for_output("after the console\r\n", from)) std::_Exit(14);
            std::_Exit(0);
        };
        EXPECT_EXIT(controller_test::in_paced_rounds(child), testing::ExitedWithCode(0), "")
            << "grown to " << size_text(c.rows, c.cols)
            << " (11: no reason shown, 12: still open, 13: terminal settings not back, 14: report not plain)";
    }
}

}  // namespace
