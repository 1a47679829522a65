#include "controller/console_window.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include <curses.h>

#include "controller/console_layout.h"
#include "controller/console_terminal.h"
#include "controller/report_rows.h"
#include "platform/beep.h"
#include "platform/console_control.h"
#include "platform/terminal_relay.h"
#include "runtime/console_report.h"
#include "runtime/never_destroyed.h"
#include "runtime/static_init_order.h"
#include "server/curses_memory.h"
#include "server/process_state.h"
#include "server/server_log.h"
#include "server/thread_stacks.h"

namespace {

using namespace console_layout;

// The whole grid: 3 row blocks and 8 column groups.
constexpr std::int32_t k_full_rows = 127;
constexpr std::int32_t k_full_cols = 319;
// One row block and one column group.
constexpr std::int32_t k_minimum_rows = 51;
constexpr std::int32_t k_minimum_cols = 40;
constexpr std::int32_t k_row_block_limit = 3;
constexpr std::int32_t k_column_group_limit = 8;

// "A window of the minimum size could not be created"; the fourth byte is
// the console code page's opening quote, kept as the program always wrote it.
constexpr char k_minimum_size_failure[] = "ei \x93" "nnestunud luua minimaalse suurusega akent";
// "Trouble while creating the window".
constexpr char k_window_failure[] = "mingi jama akna loomisega";
// Why an open console went away.
constexpr char k_memory_give_up[] = "The console is closed: not enough memory to draw it.";
// Why a terminal too large has no console: at the start, and after a resize.
constexpr char k_too_large_at_start[] = "The console is not shown";
constexpr char k_too_large_later[] = "The console is closed";

std::string most_accepted() {
    return " (" + std::to_string(k_largest_terminal_rows) + " rows and " + std::to_string(k_largest_terminal_cols) +
           " columns at most).";
}

std::string too_large_text(const char* opening, int rows, int cols) {
    return std::string(opening) + ": a terminal of " + std::to_string(rows) + " rows and " + std::to_string(cols) +
           " columns is too large for it" + most_accepted();
}

// A terminal whose type describes a size too large: curses opens at that
// size before it takes the terminal's own.
std::string described_too_large_text(int rows, int cols) {
    return std::string(k_too_large_at_start) + ": the terminal's type describes " + std::to_string(rows) +
           " rows and " + std::to_string(cols) + " columns, too large for it" + most_accepted();
}

// The terminal's type (TERM, outside text) could not be set up in time.
std::string too_slow_text(const char* term) {
    return escaped_report_text(report_text(k_too_large_at_start) + ": the terminal's type \"" + outside(term) +
                               "\" could not be set up within " + own(std::to_string(k_console_open_bound_ms)) +
                               " ms.");
}

std::string still_under_way_text(const char* term) {
    return escaped_report_text(report_text(k_too_large_at_start) + ": an earlier attempt to set the terminal's type \"" +
                               outside(term) + "\" up has not ended.");
}

// How long the console's closing output may wait for the terminal to take
// it: on a close, and after the interrupt and break keys, which end the
// program at once.
constexpr std::uint32_t k_closing_output_wait_ms = 1000;
constexpr std::uint32_t k_interrupt_output_wait_ms = 200;

// The last row of a report too long for all the rows it may take.
constexpr char k_report_cut[] = "... (whole report in server.log)";

SCREEN* g_screen = nullptr;
// What curses writes to and reads its keys from: the terminal relay's pipes.
std::FILE* g_curses_out = nullptr;
std::FILE* g_curses_in = nullptr;
// The console's settings are on the terminal.
bool g_console_settings = false;

// The rows that the last report took in the window it was shown in; the
// next report clears them. A new window starts with none.
const WINDOW* g_report_window KV_GUARDED_BY(g_curses_lock) = nullptr;
std::int32_t g_report_rows_used KV_GUARDED_BY(g_curses_lock) = 0;
// The report shown, laid out again when the window's size changes. Never
// destroyed: a report may come while the exit runs (a log whose closing
// lines cannot be written), with the window still open.
never_destroyed<report_text> g_report_text_object;
constinit report_text& g_report_text KV_GUARDED_BY(g_curses_lock) = g_report_text_object.get();
// The window's size as the console laid it out, whatever curses made of it
// since: curses cuts a window at a terminal that shrinks, and widens one as
// wide as the terminal when the terminal grows.
std::int32_t g_laid_out_rows KV_GUARDED_BY(g_curses_lock) = 0;
std::int32_t g_laid_out_cols KV_GUARDED_BY(g_curses_lock) = 0;
// A resize changed the window: the next redraw draws the whole screen.
std::atomic<bool> g_whole_screen_due{false};

// Console colour numbers: bit 0 blue, bit 1 green, bit 2 red, bit 3 bright.
short curses_colour(int console_colour) {
    short colour = 0;
    if (console_colour & 1) colour |= COLOR_BLUE;
    if (console_colour & 2) colour |= COLOR_GREEN;
    if (console_colour & 4) colour |= COLOR_RED;
    if ((console_colour & 8) != 0 && COLORS >= 16) colour += 8;
    return colour;
}

void init_colour_pairs() {
    struct pair {
        short number;
        int foreground;
        int background;
    };
    constexpr pair pairs[] = {{1, 15, 0}, {2, 14, 0}, {3, 11, 0}, {5, 15, 1}, {6, 14, 1}, {7, 11, 1}};
    for (const pair& p : pairs) init_pair(p.number, curses_colour(p.foreground), curses_colour(p.background));
}

// What the terminal really holds: curses cannot make it larger, and a window
// must fit both the terminal and curses' idea of it.
void terminal_size(std::int32_t& rows, std::int32_t& cols) {
    rows = LINES;
    cols = COLS;
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = std::min<std::int32_t>(rows, size.ws_row);
        cols = std::min<std::int32_t>(cols, size.ws_col);
    }
}

void report_failure(const std::string& message) { write_standard_output("\n\n" + message + "\n"); }

void curses_beep() {
    annotated_lock curses(g_curses_lock);
    const curses_allocations mapped;
    if (console_window_to_draw() == nullptr) return;
    beep();
    platform::end_terminal_frame();
}

// Gives the terminal back: curses' closing output (the screen as it was
// before the console, the cursor, the keypad) goes to it if it takes that
// within `wait_ms`, and its own settings come back at once whatever it
// does. What it has not taken by then is dropped, so that it never shows
// half of it. False when it took nothing in time.
bool give_terminal_back(std::uint32_t wait_ms) {
    if (!platform::terminal_relay_running()) return true;
    if (g_screen != nullptr && !isendwin()) endwin();
    // Sent after whatever the terminal has begun to take, skipped or not.
    platform::end_terminal_frame(platform::terminal_frame::whole);
    const bool taken = platform::drain_terminal_relay(wait_ms);
    if (!taken) platform::drop_unread_terminal_output();
    if (g_console_settings) platform::restore_terminal_settings();
    g_console_settings = false;
    return taken;
}

// The same for good: the relay ends too.
bool leave_terminal(std::uint32_t wait_ms) {
    const bool taken = give_terminal_back(wait_ms);
    platform::stop_terminal_relay();
    return taken;
}

// Takes the curses lock for a hook that runs beside the program's threads
// (a signal's): a drawing in progress finishes first; one that does not
// within a moment is not waited for.
std::unique_lock<annotated_mutex> hold_curses_for_a_signal() {
    std::unique_lock curses(g_curses_lock, std::defer_lock);
    for (int attempt = 0; attempt < 50 && !curses.try_lock(); ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return curses;
}

// After a stop, whoever made it: the console's settings again, and the
// screen drawn whole over whatever the shell wrote meanwhile.
void resume_console() KV_NO_THREAD_SAFETY_ANALYSIS {
    const std::unique_lock curses = hold_curses_for_a_signal();
    if (g_screen == nullptr || !platform::terminal_relay_running()) return;
    g_console_settings = platform::set_console_terminal_settings();
    platform::ask_for_whole_drawing();
}

// The suspend key: the terminal as the shell had it, then the stop. The
// curses lock stays held through the stop, so that nothing draws on the
// shell's screen before the process is continued.
void suspend_console() KV_NO_THREAD_SAFETY_ANALYSIS {
    const std::unique_lock curses = hold_curses_for_a_signal();
    if (g_screen != nullptr) give_terminal_back(k_closing_output_wait_ms);
    platform::stop_process();
    if (g_screen == nullptr || !platform::terminal_relay_running()) return;
    g_console_settings = platform::set_console_terminal_settings();
    platform::ask_for_whole_drawing();
}

void close_curses_streams() {
    if (g_curses_out != nullptr) std::fclose(g_curses_out);
    if (g_curses_in != nullptr) std::fclose(g_curses_in);
    g_curses_out = nullptr;
    g_curses_in = nullptr;
}

// Runs just before the process ends without closing the console (an
// interrupt, a fatal failure). A drawing in progress finishes first; one that
// does not within a moment is not waited for, since the process ends either
// way. Nothing may draw after the endwin, or curses would take the terminal
// back (a key read refreshes the window): the curses lock, once had, stays
// held, and reports go to standard output from here on.
void restore_terminal() {
    std::unique_lock curses = hold_curses_for_a_signal();
    set_console_report_hook(nullptr);
    platform::set_job_control_hooks(nullptr, nullptr);
    if (g_screen != nullptr) leave_terminal(k_interrupt_output_wait_ms);
    if (curses.owns_lock()) curses.release();
}

int fail(const std::string& message) {
    platform::set_terminal_restore_hook(nullptr);
    if (g_screen != nullptr) {
        // A console that never drew has sent the terminal nothing: it gets
        // nothing now either.
        if (isendwin()) platform::end_terminal_frame(platform::terminal_frame::discarded);
        give_terminal_back(k_closing_output_wait_ms);
        delscreen(g_screen);
        g_screen = nullptr;
    }
    // Curses lets go of its streams before the relay ends, so that nothing
    // it writes meets a pipe with no reader.
    close_curses_streams();
    platform::stop_terminal_relay();
    report_failure(message);
    return 1;
}

void show_report(WINDOW* window, const report_text& text) KV_REQUIRES(g_curses_lock) {
    using namespace console_layout;
    const int width = getmaxx(window);
    const int last_row = std::min(k_report_row_limit, getmaxy(window) - 1);
    const auto room = static_cast<std::size_t>(std::max(last_row - k_report_row + 1, 1));
    const auto row_width = static_cast<std::size_t>(std::max(width, 2));
    std::vector<std::string> rows = report_rows(text, row_width, report_text_form_of_locale());
    if (rows.size() > room) {
        rows.resize(room);
        rows.back() = std::string(" ").append(k_report_cut).substr(0, row_width);
    }
    if (g_report_window != window) g_report_rows_used = 0;
    const auto used = std::max<std::size_t>(rows.size(), static_cast<std::size_t>(g_report_rows_used));
    for (std::size_t i = 0; i < used; ++i) {
        const int row = k_report_row + static_cast<int>(i);
        wmove(window, row, 0);
        wclrtoeol(window);
        // Laid out to fit, margin and all: a limit in bytes would cut a
        // character's. A window of one column shows the margins alone.
        if (i < rows.size()) mvwaddnstr(window, row, 0, rows[i].c_str(), width < 2 ? 1 : -1);
    }
    g_report_window = window;
    g_report_rows_used = static_cast<std::int32_t>(rows.size());
    if (&text != &g_report_text) g_report_text = text;
    if (wrefresh(window) == ERR) {
        give_up_console_window();
        return;
    }
    platform::end_terminal_frame();
}

// What becomes of curses' memory when the console goes.
enum class curses_memory { given_back, left_to_the_exit };

// Hooks off first (but the terminal restore hook, which stays until the
// terminal has its settings back): from here on reports go to standard
// output. Curses gives its screens back block by block, a row of each at a
// time, and the system must tell every processor that ran one of the
// program's threads of each block: in a large terminal that takes seconds.
// The program's exit leaves them to the system, which takes the whole
// address space back at once.
// False when the terminal did not take the console's closing output in time.
bool drop_console(curses_memory memory) KV_REQUIRES(g_curses_lock) {
    set_console_report_hook(nullptr);
    g_console_resized = nullptr;
    g_report_text = report_text();
    platform::set_beep_sound(nullptr);
    platform::set_job_control_hooks(nullptr, nullptr);
    g_give_up_console = nullptr;
    const bool taken = g_screen == nullptr || give_terminal_back(k_closing_output_wait_ms);
    // Only now: an interrupt while the terminal is given its closing output
    // still gives it its own settings back.
    platform::set_terminal_restore_hook(nullptr);
    if (memory == curses_memory::left_to_the_exit) {
        platform::stop_terminal_relay();
        g_curses_window = nullptr;
        g_screen = nullptr;
        return taken;
    }
    if (g_curses_window != nullptr) {
        delwin(g_curses_window);
        g_curses_window = nullptr;
    }
    if (g_screen != nullptr) {
        delscreen(g_screen);
        g_screen = nullptr;
    }
    close_curses_streams();
    platform::stop_terminal_relay();
    return taken;
}

// After a resize: the window, its grid and the report as a start at the
// terminal's new size would lay them out, whatever sizes came before. A
// terminal below the smallest window keeps the smallest grid, cut at its
// edges, and the console. A window of another size starts blank, and the
// next redraw draws it whole; what lies beside it is blanked.
void lay_out_again() KV_REQUIRES(g_curses_lock) {
    WINDOW* const window = g_curses_window;
    if (window == nullptr) return;
    std::int32_t term_rows = 0;
    std::int32_t term_cols = 0;
    terminal_size(term_rows, term_cols);
    console_fit fit = fit_console_window(term_rows, term_cols);
    if (!fit.fits) {
        fit = fit_console_window(k_minimum_rows, k_minimum_cols);
        fit.rows = std::min(fit.rows, std::max(term_rows, 1));
        fit.cols = std::min(fit.cols, std::max(term_cols, 1));
    }
    if ((getmaxy(window) != fit.rows || getmaxx(window) != fit.cols) && wresize(window, fit.rows, fit.cols) == ERR) {
        give_up_console_window();
        return;
    }
    if (fit.rows != g_laid_out_rows || fit.cols != g_laid_out_cols) {
        werase(window);
        g_laid_out_rows = fit.rows;
        g_laid_out_cols = fit.cols;
        g_page_rows = fit.page_rows;
        g_page_cols = fit.page_cols;
        g_whole_screen_due = true;
    }
    werase(stdscr);
    wnoutrefresh(stdscr);
    touchwin(window);
    if (!g_report_text.empty()) {
        show_report(window, g_report_text);
    } else if (wrefresh(window) == ERR) {
        give_up_console_window();
    } else {
        platform::end_terminal_frame();
    }
}

}  // namespace

KV_STATIC_RANK(KV_RANK_CHART_RECORDS) std::vector<ai::CHART_DATA_POINT> g_chart_records(16);

console_fit fit_console_window(std::int32_t rows, std::int32_t cols) {
    console_fit fit;
    if (rows >= k_full_rows && cols >= k_full_cols) {
        return {true, k_row_block_limit, k_column_group_limit, k_full_rows, k_full_cols};
    }
    if (rows < k_minimum_rows || cols < k_minimum_cols) return fit;

    // Each size is tried in turn, the count raised before the test, and
    // lowered once after the loop, also when every size fitted.
    std::int32_t groups = 1;
    for (std::int32_t width = k_minimum_cols + k_group_width; width <= k_minimum_cols + 7 * k_group_width;
         width += k_group_width) {
        ++groups;
        if (cols < width) break;
    }
    --groups;
    std::int32_t blocks = 1;
    for (std::int32_t height = k_minimum_rows + k_block_height; height <= k_minimum_rows + 2 * k_block_height;
         height += k_block_height) {
        ++blocks;
        if (rows < height) break;
    }
    --blocks;
    return {true, blocks, groups, k_block_height * blocks + 15, k_group_width * groups + 7};
}

int open_console_window(std::int32_t& rows, std::int32_t& cols) {
    annotated_lock curses(g_curses_lock);
    const curses_allocations mapped;
    if (g_curses_window != nullptr) {
        getmaxyx(g_curses_window, rows, cols);
        return 0;
    }
    const char* term = std::getenv("TERM");
    // Looking the terminal up is curses' first allocation.
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO) || term == nullptr || *term == '\0' ||
        !curses_memory_to_look_up()) {
        return fail(k_window_failure);
    }
    keep_curses_to_the_checked_size();
    int curses_output = -1;
    int curses_input = -1;
    if (!platform::start_terminal_relay(terminal_relay_thread_stack_size, curses_output, curses_input)) {
        return fail(k_window_failure);
    }
    g_curses_out = fdopen(curses_output, "w");
    g_curses_in = fdopen(curses_input, "r");
    if (g_curses_out == nullptr || g_curses_in == nullptr) {
        if (g_curses_out == nullptr) close(curses_output);
        if (g_curses_in == nullptr) close(curses_input);
        return fail(k_window_failure);
    }
    const curses_opening opening = open_curses_within(term, g_curses_out, g_curses_in, k_console_open_bound_ms);
    using outcome = curses_opening::outcome;
    switch (opening.result) {
    case outcome::opened: break;
    case outcome::too_large:
        // Declined before curses takes anything at that size.
        return fail(too_large_text(k_too_large_at_start, opening.look_up.rows, opening.look_up.cols));
    case outcome::too_large_described:
        return fail(described_too_large_text(opening.look_up.described_rows, opening.look_up.described_cols));
    case outcome::too_slow:
        // The attempt keeps the streams: it closes them when it ends.
        g_curses_out = nullptr;
        g_curses_in = nullptr;
        return fail(too_slow_text(term));
    case outcome::still_under_way: return fail(still_under_way_text(term));
    default: return fail(k_window_failure);
    }
    g_screen = opening.opened;
    platform::end_terminal_frame(platform::terminal_frame::discarded);
    // Before the console's settings: an interrupt from then on, while the
    // window is still being made too, gives the terminal its own back.
    platform::set_terminal_restore_hook(restore_terminal);
    g_console_settings = platform::set_console_terminal_settings();
    const bool colour = has_colors();
    if (colour && start_color() == ERR) return fail(k_window_failure);

    std::int32_t term_rows = 0;
    std::int32_t term_cols = 0;
    terminal_size(term_rows, term_cols);
    const console_fit fit = fit_console_window(term_rows, term_cols);
    if (!fit.fits) return fail(k_minimum_size_failure);
    WINDOW* window = newwin(fit.rows, fit.cols, 0, 0);
    if (window == nullptr) return fail(k_window_failure);

    if (colour) {
        init_colour_pairs();
        wbkgd(window, COLOR_PAIR(1));
    } else {
        wbkgd(window, A_REVERSE);
    }
    werase(stdscr);
    werase(window);
    if (wrefresh(window) == ERR) return fail(k_window_failure);
    platform::end_terminal_frame();

    g_curses_window = window;
    g_laid_out_rows = fit.rows;
    g_laid_out_cols = fit.cols;
    g_whole_screen_due = false;
    g_page_rows = fit.page_rows;
    g_page_cols = fit.page_cols;
    rows = fit.rows;
    cols = fit.cols;
    platform::set_beep_sound(curses_beep);
    platform::set_job_control_hooks(suspend_console, resume_console);
    g_give_up_console = give_up_console_window;
    set_console_report_hook(report_on_console);
    g_console_resized = lay_out_again;
    // What was told before the window covered it.
    if (const report_text told = take_reports_for_window(); !told.empty()) {
        show_report(window, told);
        if (g_curses_window != window) return 1;
    }
    return 0;
}

_win_st* console_window_to_draw() {
    if (g_curses_window != nullptr && !curses_memory_to_use(LINES, COLS)) give_up_console_window();
    return g_curses_window;
}

bool take_whole_screen_due() { return g_whole_screen_due.exchange(false); }

void give_up_console_window(console_loss why) {
    drop_console(curses_memory::given_back);
    if (why == console_loss::memory) {
        report_failure(k_memory_give_up);
        return;
    }
    int rows = 0;
    int cols = 0;
    terminal_size_now(rows, cols);
    report_failure(too_large_text(k_too_large_later, rows, cols));
}

void report_on_console(const report_text& text) {
    {
        annotated_lock curses(g_curses_lock);
        const curses_allocations mapped;
        if (WINDOW* window = console_window_to_draw()) {
            show_report(window, text);
            // Given up while showing it: the report goes where the rest go.
            if (g_curses_window == window) return;
        }
    }
    report_without_window(text.ends_line() ? text : text + "\n");
}

void close_console_window() {
    bool taken = true;
    {
        annotated_lock curses(g_curses_lock);
        taken = drop_console(g_shutdown_requested != 0 ? curses_memory::left_to_the_exit : curses_memory::given_back);
    }
    // Logged once the curses lock is let go: the log's lock comes before it.
    if (!taken) {
        g_server_log << "==> the terminal took none of the console's closing output within " +
                            std::to_string(k_closing_output_wait_ms) +
                            " ms: its settings are given back, its screen is left as the console drew it"
                     << std::endl;
    }
}
