// The controller's console window: a curses screen on the program's terminal
// and one window in it, sized to what the terminal holds: a grid of blocks
// 36 rows high (one per table row that fits, g_page_rows of them, then the
// block of labels) and column groups 33 columns wide (g_page_cols). A resize
// of the terminal sizes it again as a start at the new size would.
//
// Opened by the controller's constructor and closed by its destructor, both
// on a server thread; the caller of close_console_window holds
// "net_exist_semaphore", so that the key thread never reads keys from a
// window that goes away. Both take g_curses_lock themselves.
//
// Without a terminal that can show it (standard input or output not a
// terminal, TERM unset or unknown, a terminal that cannot place the cursor
// or clear the screen, one larger than server/curses_memory.h accepts), or
// without memory to spare for curses, no screen is opened: the controller
// runs without one, every drawing and key read does nothing, and reports go
// to standard output. A console that runs short of that memory later, or
// whose terminal grows too large, is given up the same way.
// While the window is open the terminal's output flow control is off
// (Ctrl-S and Ctrl-Q are keys); closing the window, or the interrupt and
// break keys, leave the terminal's settings as they were.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/chart_records.h"
#include "runtime/report_text.h"
#include "server/curses_memory.h"
#include "server/process_state.h"

// The window's geometry within the terminal.
struct console_fit {
    bool fits = false;  // false: the terminal cannot hold the smallest window
    std::int32_t page_rows = 0;
    std::int32_t page_cols = 0;
    std::int32_t rows = 0;
    std::int32_t cols = 0;
};

// The largest grid for a terminal of `rows` x `cols`: 127 x 319 or more gives
// 3 row blocks and 8 column groups, anything else down to 51 x 40 the blocks
// and groups that fit, at most 2 and 7.
console_fit fit_console_window(std::int32_t rows, std::int32_t cols);

// 0 when g_curses_window is open (rows and cols then hold its size and
// g_page_rows, g_page_cols its grid), 1 when the controller runs without a
// screen; the reason was then printed on standard output.
int open_console_window(std::int32_t& rows, std::int32_t& cols);

// Closes g_curses_window and the curses screen if they are open, leaving the
// terminal as it was. Once the program's shutdown has begun, curses' memory
// is left to the exit: giving it back takes seconds in a large terminal.
void close_console_window();

// The console window for the caller's curses calls, or null. Curses
// allocates outside the program's pool (server/curses_memory.h): without
// memory to spare for it the console is given up first. The caller holds
// g_curses_lock and calls curses only on what this returned, in the same
// hold.
_win_st* console_window_to_draw() KV_REQUIRES(g_curses_lock);

// Gives the console up, as for a terminal too small: the terminal is left as
// it was, one line on standard output says why, and from then on reports go
// to standard output and drawings and key reads do nothing, until a new
// controller opens the window again. For a curses call that failed (for want
// of memory), or a terminal grown too large, with g_curses_lock held.
void give_up_console_window(console_loss why = console_loss::memory) KV_REQUIRES(g_curses_lock);

// True once after a resize of the terminal gave the window another size:
// the window was laid out as a start at the new size would (console_fit),
// blank, and the screen is to be drawn whole. The key thread, which lays the
// window out, asks on its redraws.
bool take_whole_screen_due();

// A report for the operator, one or more lines, while the window is open: in
// the report rows of the first block (console_layout.h), laid out whole in
// the window's width (report_rows.h), column 0 the rows' margin (marked
// where a row begins with outside text) and the text from column 1, over
// the rows of the report before it, and kept there until the next report or
// until the step's drawings take rows past the report's own; laid out again
// when the window's size changes. Else on standard output as it is, and
// kept for the next window (report_without_window). A report longer than
// all the rows it may take ends in a note that the whole report is in
// "server.log".
//
// While the window is open the runtime's reports (console_report.h) come
// here too; a window that opens shows first what was reported on standard
// output before it. A caller of report_on_console itself writes what it
// reports to "server.log" (the network file's log does so for loads and
// saves). The caller holds neither g_curses_lock nor a lock that comes after
// it.
void report_on_console(const report_text& text);

// The display's table of chart records: 16 default records, built before
// main and destroyed after it. Nothing in this system draws charts, so
// nothing reads or extends it.
extern std::vector<ai::CHART_DATA_POINT> g_chart_records;
