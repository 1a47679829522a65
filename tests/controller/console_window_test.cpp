// Opening the console window against the terminal the program runs in, and
// laying it out again when the terminal is resized.
#include "controller/console_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>
#include <mutex>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <curses.h>
#include <gtest/gtest.h>

#include "controller/report_rows.h"
#include "platform/beep.h"
#include "platform/console_control.h"
#include "runtime/annotated_mutex.h"
#include "runtime/console_report.h"
#include "server/process_state.h"
#include "tests/controller/test_screen.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"
#include "tests/support/terminfo_entry.h"

namespace {

TEST(FitConsoleWindow, TakesTheBlocksAndGroupsTheTerminalHolds) {
    struct Case {
        std::int32_t rows, cols;
        console_fit expected;
    };
    const Case cases[] = {
        {127, 319, {true, 3, 8, 127, 319}},
        {300, 500, {true, 3, 8, 127, 319}},
        // One row or column short of the whole grid: the search, which never
        // gives more than 2 blocks and 7 groups.
        {126, 319, {true, 2, 7, 87, 238}},
        {127, 318, {true, 2, 7, 87, 238}},
        {51, 40, {true, 1, 1, 51, 40}},
        {86, 72, {true, 1, 1, 51, 40}},
        {87, 73, {true, 2, 2, 87, 73}},
        {100, 237, {true, 2, 6, 87, 205}},
        {60, 2000, {true, 1, 7, 51, 238}},
        {50, 319, {false, 0, 0, 0, 0}},
        {127, 39, {false, 0, 0, 0, 0}},
        {0, 0, {false, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        const console_fit fit = fit_console_window(c.rows, c.cols);
        const std::string where = std::to_string(c.rows) + " x " + std::to_string(c.cols);
        EXPECT_EQ(fit.fits, c.expected.fits) << where;
        EXPECT_EQ(fit.page_rows, c.expected.page_rows) << where;
        EXPECT_EQ(fit.page_cols, c.expected.page_cols) << where;
        EXPECT_EQ(fit.rows, c.expected.rows) << where;
        EXPECT_EQ(fit.cols, c.expected.cols) << where;
    }
}

TEST(ChartRecords, TheTableStartsWithSixteenDefaultRecords) {
    ASSERT_EQ(g_chart_records.size(), 16u);
    for (const ai::CHART_DATA_POINT& record : g_chart_records) {
        EXPECT_EQ(record.row, -1);
        EXPECT_FALSE(record.value.has_value());
        EXPECT_FALSE(record.correlation.first.has_value());
        EXPECT_FALSE(record.correlation.second.has_value());
        EXPECT_TRUE(record.pair_list.empty());
        EXPECT_FALSE(record.flag_1 || record.flag_2 || record.flag_3 || record.flag_4);
    }
}

TEST(OpenConsoleWindow, WithoutATerminalRunsWithoutAScreen) {
    const int saved_in = dup(STDIN_FILENO);
    const int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, STDIN_FILENO);
    testing::internal::CaptureStdout();
    std::int32_t rows = -7;
    std::int32_t cols = -7;
    const int result = open_console_window(rows, cols);
    const std::string printed = testing::internal::GetCapturedStdout();
    dup2(saved_in, STDIN_FILENO);
    close(saved_in);
    close(null_in);

    EXPECT_EQ(result, 1);
    EXPECT_EQ(printed, "\n\nmingi jama akna loomisega\n");
    EXPECT_EQ(g_curses_window, nullptr);
    EXPECT_EQ(rows, -7);
    EXPECT_EQ(cols, -7);
    close_console_window();
    EXPECT_EQ(g_curses_window, nullptr);
}

// A terminal whose type is not known, or that cannot place the cursor and
// clear the screen, gets the reason and nothing else: not a screenful of
// blanks that it cannot place.
TEST(OpenConsoleWindow, ATerminalThatCannotShowTheWindowGetsOnlyTheReason) {
    const char* const types[] = {nullptr, "", "dumb", "kv-no-such-terminal"};
    const std::string reason = "\r\n\r\nmingi jama akna loomisega\r\n";
    for (const char* type : types) {
        const std::string where = type == nullptr ? "TERM unset" : "TERM=" + std::string(type);
        int result = 0;
        bool window = false;
        std::string output;
        {
            // Standard output is the terminal until it goes: the checks come after.
            controller_test::pty_terminal terminal(60, 200);
            if (type == nullptr) {
                unsetenv("TERM");
            } else {
                setenv("TERM", type, 1);
            }
            std::int32_t rows = 0;
            std::int32_t cols = 0;
            result = open_console_window(rows, cols);
            window = g_curses_window != nullptr;
            terminal.wait_for_output(reason);
            output = terminal.output();
            close_console_window();
        }
        EXPECT_EQ(result, 1) << where;
        EXPECT_FALSE(window) << where;
        EXPECT_EQ(output, reason) << where;
    }
}

TEST(OpenConsoleWindow, SizesTheWindowToTheTerminal) {
    struct Case {
        std::uint16_t rows, cols;
        std::int32_t window_rows, window_cols, page_rows, page_cols;
    };
    const Case cases[] = {
        {130, 330, 127, 319, 3, 8},
        {127, 319, 127, 319, 3, 8},
        {60, 100, 51, 73, 1, 2},
        {100, 250, 87, 238, 2, 7},
    };
    for (const Case& c : cases) {
        const std::string where = std::to_string(c.rows) + " x " + std::to_string(c.cols);
        controller_test::pty_terminal terminal(c.rows, c.cols);
        g_page_rows = 3;
        g_page_cols = 3;
        std::int32_t rows = 0;
        std::int32_t cols = 0;
        ASSERT_EQ(open_console_window(rows, cols), 0) << where;
        ASSERT_NE(g_curses_window, nullptr) << where;
        EXPECT_EQ(rows, c.window_rows) << where;
        EXPECT_EQ(cols, c.window_cols) << where;
        EXPECT_EQ(getmaxy(g_curses_window), c.window_rows) << where;
        EXPECT_EQ(getmaxx(g_curses_window), c.window_cols) << where;
        EXPECT_EQ(g_page_rows, c.page_rows) << where;
        EXPECT_EQ(g_page_cols, c.page_cols) << where;
        EXPECT_EQ(PAIR_NUMBER(getbkgd(g_curses_window) & A_COLOR), 1) << where;
        close_console_window();
        EXPECT_EQ(g_curses_window, nullptr) << where;
    }
}

TEST(OpenConsoleWindow, ColourPairsMapTheConsoleColours) {
    controller_test::pty_terminal terminal(130, 330);
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    ASSERT_EQ(open_console_window(rows, cols), 0);
    struct Case {
        short pair, foreground, background;
    };
    const Case cases[] = {
        {1, COLOR_WHITE + 8, COLOR_BLACK},  {2, COLOR_YELLOW + 8, COLOR_BLACK}, {3, COLOR_CYAN + 8, COLOR_BLACK},
        {5, COLOR_WHITE + 8, COLOR_BLUE},   {6, COLOR_YELLOW + 8, COLOR_BLUE},  {7, COLOR_CYAN + 8, COLOR_BLUE},
    };
    for (const Case& c : cases) {
        short foreground = -1;
        short background = -1;
        pair_content(c.pair, &foreground, &background);
        EXPECT_EQ(foreground, c.foreground) << "pair " << c.pair;
        EXPECT_EQ(background, c.background) << "pair " << c.pair;
    }
    close_console_window();
}

TEST(OpenConsoleWindow, ATerminalBelowTheMinimumSizeRunsWithoutAScreen) {
    controller_test::pty_terminal terminal(50, 200);
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    EXPECT_EQ(open_console_window(rows, cols), 1);
    EXPECT_EQ(g_curses_window, nullptr);
    EXPECT_TRUE(terminal.wait_for_output("ei \x93" "nnestunud luua minimaalse suurusega akent"));
}

TEST(OpenConsoleWindow, TheBeepSoundsThroughTheScreenWhileItIsOpen) {
    controller_test::pty_terminal terminal(130, 330);
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    ASSERT_EQ(open_console_window(rows, cols), 0);
    // Curses is not thread-safe: the beep waits for a drawing in progress.
    std::future<void> beeped;
    const std::size_t before = terminal.output().size();
    {
        std::lock_guard drawing(g_curses_lock);
        beeped = std::async(std::launch::async, [] { platform::beep(1000, 0); });
        EXPECT_EQ(beeped.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    }
    beeped.get();
    EXPECT_TRUE(terminal.wait_for_output("\a", before));
    close_console_window();
}

// A report takes the rows 6 to 14 of the smallest window, between the first
// table row and the step's drawings, as many as it needs from column 1 on,
// and clears the rest of the rows the report before it took. One longer
// than all the rows it may take goes down to row 38, above the second
// block's label, and says where the whole of it is.
TEST(ReportOnConsole, ShowsTheReportWholeInItsRowsOverTheOneBefore) {
    controller_test::test_screen screen(51, 40, 1, 1);
    report_on_console("");  // a window before this one may have left the same address
    screen.fill('.');
    const auto row = [&](int r) { return screen.text_at(r, 0, 40); };
    const auto text_row = [](const std::string& text) {
        std::string row = " " + text;
        row.resize(40, ' ');
        return row;
    };
    const std::string untouched(40, '.');

    report_on_console("network not loaded from \"net_o_30_6_4_insightful_operant_7.dat\": not a regular file; the "
                      "network starts empty");
    const char* const start_rows[] = {"network not loaded from", "\"net_o_30_6_4_insightful_operant_7.dat\"",
                                      ": not a regular file; the network", "starts empty"};
    for (int r = 0; r < 51; ++r) {
        if (r >= 6 && r < 10) {
            EXPECT_EQ(row(r), text_row(start_rows[r - 6])) << r;
        } else {
            EXPECT_EQ(row(r), untouched) << r;
        }
    }

    report_on_console("Error detect: \n\t\t==> error code: 10054\n\t\t==> error message: wrong reply cmd_id\n");
    EXPECT_EQ(row(5), untouched);
    EXPECT_EQ(row(6), text_row("Error detect:"));
    EXPECT_EQ(row(7), text_row("  ==> error code: 10054"));
    EXPECT_EQ(row(8), text_row("  ==> error message: wrong reply cmd_id"));
    EXPECT_EQ(row(9), std::string(40, ' '));
    EXPECT_EQ(row(10), untouched);

    std::string flood;
    for (int i = 0; i < 400; ++i) flood += "word" + std::to_string(i) + " ";
    report_on_console(own(flood));
    EXPECT_EQ(row(6), text_row("word0 word1 word2 word3 word4 word5"));
    EXPECT_EQ(row(38), text_row("... (whole report in server.log)"));
    EXPECT_EQ(row(39), untouched);
    EXPECT_EQ(row(5), untouched);

    report_on_console("short\n");
    EXPECT_EQ(row(6), text_row("short"));
    for (int r = 7; r <= 38; ++r) EXPECT_EQ(row(r), std::string(40, ' ')) << r;
    EXPECT_EQ(row(39), untouched);
}

// A link target's blanks bring a line of its own to a row's start: the row
// carries the mark in column 0, where the program's own rows have a blank.
TEST(ReportOnConsole, ARowThatBeginsWithANameIsMarkedInItsMargin) {
    controller_test::test_screen screen(51, 40, 1, 1);
    report_on_console("");
    const auto row = [&](int r) { return screen.text_at(r, 0, 40); };
    report_on_console("a link to \"" + outside("/nonexistent/x" + std::string(24, ' ') + "Error detect:") +
                      "\"; the network starts empty");
    EXPECT_EQ(row(6), " a link to" + std::string(30, ' '));
    EXPECT_EQ(row(7), " \"/nonexistent/x" + std::string(24, ' '));
    EXPECT_EQ(row(8), k_outside_row_mark + std::string("Error detect:\"; the network starts     "));
    EXPECT_EQ(row(9), " empty" + std::string(34, ' '));
}

// In a window cut to a few columns by a narrow terminal, an escape and the
// note that ends a long report would run past the window's edge, on into
// the next row's margin and below the report: they stay in their rows, each
// of which starts with its margin, and nothing below the report changes.
TEST(ReportOnConsole, NothingRunsPastTheWindowsEdge) {
    std::string flood;
    for (int i = 0; i < 40; ++i) flood += "\x93 ";
    const report_text reports[] = {"a" + outside("\x93\\") + "\n\t" + outside("\x93"), outside(flood)};
    for (int width = 1; width <= 5; ++width) {
        for (const report_text& report : reports) {
            SCOPED_TRACE(std::to_string(width) + ": " + std::string(report.text()));
            controller_test::test_screen screen(51, width, 1, 1);
            report_on_console("");
            screen.fill('.');
            report_on_console(report);
            const std::string untouched(static_cast<std::size_t>(width), '.');
            int row = 0;
            for (; row < 6; ++row) EXPECT_EQ(screen.text_at(row, 0, width), untouched) << row;
            for (; row < 51 && screen.text_at(row, 0, 1) != "."; ++row) {
                const char margin = screen.text_at(row, 0, 1)[0];
                EXPECT_TRUE(margin == ' ' || margin == k_outside_row_mark) << row << ": " << margin;
            }
            EXPECT_GT(row, 6);
            for (; row < 51; ++row) EXPECT_EQ(screen.text_at(row, 0, width), untouched) << row;
        }
    }
}

// What the console shows of its layout: the window's size, its grid, and
// the rows a report takes.
struct layout_seen {
    std::int32_t rows = 0, cols = 0, page_rows = 0, page_cols = 0;
    std::vector<std::string> report;
    bool operator==(const layout_seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const layout_seen& seen) {
    out << seen.rows << " x " << seen.cols << ", grid " << seen.page_rows << " x " << seen.page_cols;
    for (const std::string& row : seen.report) out << "\n[" << row << "]";
    return out;
}

layout_seen console_layout_seen() {
    annotated_lock curses(g_curses_lock);
    layout_seen seen;
    if (g_curses_window == nullptr) return seen;
    getmaxyx(g_curses_window, seen.rows, seen.cols);
    seen.page_rows = g_page_rows;
    seen.page_cols = g_page_cols;
    for (int row = 6; row < seen.rows; ++row) {
        std::string text;
        for (int col = 0; col < seen.cols; ++col) {
            text += static_cast<char>(mvwinch(g_curses_window, row, col) & A_CHARTEXT);
        }
        text.erase(text.find_last_not_of(' ') + 1);
        if (text.empty()) break;
        seen.report.push_back(text);
    }
    return seen;
}

// A resize as the key thread meets it: the terminal's new size, curses'
// own adjustment of its windows, then the console's.
void resize_terminal(controller_test::pty_terminal& terminal, std::uint16_t rows, std::uint16_t cols) {
    terminal.resize(rows, cols);
    annotated_lock curses(g_curses_lock);
    resizeterm(rows, cols);
    if (g_console_resized != nullptr) g_console_resized();
}

const std::string k_long_report =
    "network not loaded from \"net_o_30_6_4_insightful_operant_7.dat\": a link to \"/media/disk/networks/"
    "net_o_30_6_4_insightful_operant_7.dat\", whose folder \"/media/disk\" does not exist; the network starts "
    "empty. Error detect: ==> error code: 10054 ==> error message: wrong reply cmd_id; the report goes on for a "
    "while so that every width of the window lays it out in rows of its own";

// The layout of a console started at the first of `sizes`, showing a long
// report, after a resize to each of the others.
layout_seen layout_after(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& sizes) {
    controller_test::pty_terminal terminal(sizes.front().first, sizes.front().second);
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    EXPECT_EQ(open_console_window(rows, cols), 0);
    report_on_console(own(k_long_report));
    for (std::size_t i = 1; i < sizes.size(); ++i) resize_terminal(terminal, sizes[i].first, sizes[i].second);
    const layout_seen seen = console_layout_seen();
    close_console_window();
    return seen;
}

// Whatever sizes came before, the window, its grid and the rows of the
// report shown are those of a start at the terminal's size: curses alone
// cuts a window at a terminal that shrinks and widens it to the terminal's
// width when it grows again, and the report would keep the width it had.
TEST(ResizeConsoleWindow, LaysTheConsoleOutAsAStartAtTheNewSizeWould) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> sizes;  // the start's, then each resize's
        std::int32_t rows, cols, page_rows, page_cols;
    };
    const Case cases[] = {
        {"narrower than the window", {{60, 100}, {60, 72}}, 51, 40, 1, 1},
        {"wide enough for another group", {{60, 72}, {60, 100}}, 51, 73, 1, 2},
        {"narrower, then wider than the grid", {{60, 200}, {60, 60}, {60, 250}, {60, 200}}, 51, 172, 1, 5},
        {"fewer rows", {{100, 250}, {60, 250}}, 51, 238, 1, 7},
        {"rows for another block", {{60, 250}, {100, 250}}, 87, 238, 2, 7},
        {"the whole grid and back", {{60, 100}, {130, 330}, {60, 100}}, 51, 73, 1, 2},
        {"below the smallest window and back", {{60, 100}, {45, 30}, {60, 100}}, 51, 73, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const layout_seen resized = layout_after(c.sizes);
        const layout_seen started = layout_after({c.sizes.back()});
        EXPECT_EQ(resized, started);
        EXPECT_EQ(resized.rows, c.rows);
        EXPECT_EQ(resized.cols, c.cols);
        EXPECT_EQ(resized.page_rows, c.page_rows);
        EXPECT_EQ(resized.page_cols, c.page_cols);
        EXPECT_GT(resized.report.size(), 1u);
    }
}

// A terminal made smaller than the smallest window keeps the console, with
// the smallest grid cut at the terminal's edges. A resize that changes the
// window asks once for the whole screen to be drawn again, on a blank
// window; one that leaves the window as it was asks nothing.
TEST(ResizeConsoleWindow, AChangedWindowIsDrawnWholeAgain) {
    controller_test::pty_terminal terminal(60, 100);
    std::int32_t rows = 0;
    std::int32_t cols = 0;
    ASSERT_EQ(open_console_window(rows, cols), 0);
    EXPECT_FALSE(take_whole_screen_due());
    const auto fill_window = [] {
        annotated_lock curses(g_curses_lock);
        for (int row = 0; row < getmaxy(g_curses_window); ++row) {
            mvwhline(g_curses_window, row, 0, '.', getmaxx(g_curses_window));
        }
    };
    const auto window_blank = [] {
        annotated_lock curses(g_curses_lock);
        for (int row = 0; row < getmaxy(g_curses_window); ++row) {
            for (int col = 0; col < getmaxx(g_curses_window); ++col) {
                if ((mvwinch(g_curses_window, row, col) & A_CHARTEXT) != ' ') return false;
            }
        }
        return true;
    };
    struct Step {
        std::uint16_t rows, cols;
        std::int32_t window_rows, window_cols;
        bool drawn_again;
    };
    const Step steps[] = {
        {70, 105, 51, 73, false},  // the same grid
        {45, 30, 45, 30, true},   // below the smallest window
        {50, 38, 50, 38, true},
        {60, 100, 51, 73, true},
        {60, 100, 51, 73, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.rows) + " x " + std::to_string(s.cols));
        fill_window();
        resize_terminal(terminal, s.rows, s.cols);
        ASSERT_NE(g_curses_window, nullptr);
        const layout_seen seen = console_layout_seen();
        EXPECT_EQ(seen.rows, s.window_rows);
        EXPECT_EQ(seen.cols, s.window_cols);
        EXPECT_EQ(take_whole_screen_due(), s.drawn_again);
        EXPECT_FALSE(take_whole_screen_due());
        EXPECT_EQ(window_blank(), s.drawn_again);
    }
    close_console_window();
}

// An end of the process that does not close the console (an interrupt, a
// fatal failure) gives the terminal its settings back first, and no curses
// call may take it again afterwards: reports then go out as plain text.
// In a child of its own, since the console stays locked for good.
TEST(OpenConsoleWindowDeathTest, AnEndWithoutACloseGivesTheTerminalBack) {
    const auto child = [] {
        controller_test::pty_terminal terminal(60, 100);
        std::int32_t rows = 0;
        std::int32_t cols = 0;
        if (controller_test::open_console_in_round(terminal, rows, cols) != 0) std::_Exit(10);
        platform::restore_terminal();
        if (!terminal.settings_as_at_start()) std::_Exit(11);
        if (g_curses_lock.try_lock()) std::_Exit(12);
        const std::size_t from = terminal.output().size();
        auto reported = std::async(std::launch::async, [] { console_report("after the end\n"); });
        if (reported.wait_for(std::chrono::seconds(5)) != std::future_status::ready) std::_Exit(13);
        if (!terminal.wait_for_output("after the end\r\n", from)) std::_Exit(14);
        std::_Exit(0);
    };
    EXPECT_EXIT(controller_test::in_paced_rounds(child), testing::ExitedWithCode(0), "");
}

// From the moment the console's settings are on the terminal, an interrupt
// gives the terminal its own back: one that comes while the window is still
// being opened too. That moment lasts a fraction of a millisecond: each try
// catches it or not, and a console that left it unguarded fails some of
// them.
TEST(OpenConsoleWindowDeathTest, AnInterruptWhileTheConsoleOpensGivesTheTerminalBack) {
    const auto child = [] {
        controller_test::pty_terminal terminal(60, 100);
        std::atomic<bool> opened{false};
        std::thread opener([&opened, &terminal] {
            std::int32_t rows = 0;
            std::int32_t cols = 0;
            if (controller_test::open_console_in_round(terminal, rows, cols) != 0) std::_Exit(10);
            opened = true;
        });
        while (terminal.settings_as_at_start() && !opened) {
        }
        // The interrupt's way out, as the moment the settings changed.
        platform::restore_terminal();
        opener.join();
        std::_Exit(terminal.settings_as_at_start() ? 0 : 11);
    };
    for (int attempt = 0; attempt < 20; ++attempt) {
        EXPECT_EXIT(controller_test::in_paced_rounds(child), testing::ExitedWithCode(0), "") << "attempt " << attempt;
    }
}

// A close waits a moment for the terminal to take the console's closing
// output; an interrupt meanwhile (a terminal that takes nothing, an
// operator who gives up waiting) still gives the terminal its own settings
// back.
TEST(OpenConsoleWindowDeathTest, AnInterruptWhileTheConsoleClosesGivesTheTerminalBack) {
    const auto child = [] {
        controller_test::pty_terminal terminal(60, 100);
        std::int32_t rows = 0;
        std::int32_t cols = 0;
        if (controller_test::open_console_in_round(terminal, rows, cols) != 0) std::_Exit(10);
        // Its output stopped: the closing output waits its whole moment.
        if (tcflow(STDOUT_FILENO, TCOOFF) != 0) std::_Exit(11);
        std::thread closer([] { close_console_window(); });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        platform::restore_terminal();
        const bool restored = terminal.settings_as_at_start();
        tcflow(STDOUT_FILENO, TCOON);
        closer.join();
        std::_Exit(restored ? 0 : 12);
    };
    EXPECT_EXIT(controller_test::in_paced_rounds(child), testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

using test_support::ends_within;

// Reading the terminal type's description may wait on a file that never
// answers (a FIFO where the entry should be): the open is given up at its
// bound with the reason, and a later one at once while the first still
// waits. Once the file answers, the attempt lets go of what it had, and the
// console opens again.
TEST(OpenConsoleWindow, ATypeWhoseDescriptionDoesNotComeIsGivenUpAtTheBound) {
    const test_support::temp_dir terminfo;
    const std::string folder = terminfo.file("k");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string entry = folder + "/kv-stalled";
    ASSERT_EQ(mkfifo(entry.c_str(), 0600), 0);
    controller_test::pty_terminal terminal(60, 200);
    setenv("TERM", "kv-stalled", 1);
    setenv("TERMINFO", terminfo.path().c_str(), 1);
    std::int32_t rows = 0;
    std::int32_t cols = 0;

    int first = 0;
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(ends_within([&] { first = open_console_window(rows, cols); }, std::chrono::seconds(20)));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(g_curses_window, nullptr);
    EXPECT_TRUE(terminal.wait_for_output(
        "The console is not shown: the terminal's type \"kv-stalled\" could not be set up within 2000 ms."));

    const std::size_t before = terminal.output().size();
    int second = 0;
    ASSERT_TRUE(ends_within([&] { second = open_console_window(rows, cols); }, std::chrono::seconds(1)));
    EXPECT_EQ(second, 1);
    EXPECT_TRUE(terminal.wait_for_output(
        "The console is not shown: an earlier attempt to set the terminal's type \"kv-stalled\" up has not ended.",
        before));

    // The description's file answers: with nothing, which no type is.
    close(open(entry.c_str(), O_WRONLY));
    setenv("TERM", "tmux-256color", 1);
    unsetenv("TERMINFO");
    int opened = 1;
    for (int attempt = 0; attempt < 100 && opened != 0; ++attempt) {
        opened = open_console_window(rows, cols);
        if (opened != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(opened, 0);
    close_console_window();
}

// A type's description may ask for padding that curses would wait out on
// the drawing's thread (mandatory, with no pad character to send instead):
// here 100 s after each cursor move and each bell. No drawing waits for it.
TEST(OpenConsoleWindow, PaddingThatATypeAsksForHoldsNoDrawing) {
    const test_support::terminfo_entry padded(0, 0, "npc, cup=\\E[%i%p1%d;%p2%dH$<100000/>, bel=^G$<100000/>,");
    controller_test::pty_terminal terminal(60, 200);
    padded.use_here();
    int opened = 1;
    bool rung = false;
    const bool ended = ends_within(
        [&] {
            std::int32_t rows = 0;
            std::int32_t cols = 0;
            opened = open_console_window(rows, cols);
            for (int i = 0; i < 5; ++i) report_on_console(own("report " + std::to_string(i) + "\n"));
            platform::beep(1000, 0);
            // Before the close, whose closing output would take the place
            // of drawings still waiting for the terminal, the bell's too.
            rung = terminal.wait_for_output("\a");
            close_console_window();
        },
        std::chrono::seconds(60));
    unsetenv("TERMINFO");
    ASSERT_TRUE(ended);
    EXPECT_EQ(opened, 0);
    EXPECT_TRUE(rung);
}

}  // namespace
