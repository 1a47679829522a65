/*
 * Formats numbers into fixed-width cells and writes them through curses under the canvas's lock. A
 * table value goes from draw_value_cell through put_cell to put_text, which cuts at the right
 * edge. The terminal changes only at refresh, which gives the window up when curses reports an
 * error.
 */
#include "controller/console_canvas.h"

#include <algorithm>
#include <cstdio>

#include <curses.h>

#include "controller/console_layout.h"
#include "controller/console_window.h"
#include "platform/terminal_relay.h"
#include "server/process_state.h"

namespace {

constexpr short k_window_pair = 1;
constexpr short k_highlight_pair = 5;

}  // namespace

std::string cell_text(float value, cell_format format) {
    const bool negative = value < 0.0f;
    const char* spec = format == cell_format::table ? (negative ? "%.3g" : " %.3g")
                                                    : (negative ? "%-08.6f" : " %-08.6f");
    // FLT_MAX in the level form has 46 characters.
    char buffer[96];
    const int length = std::snprintf(buffer, sizeof buffer, spec, static_cast<double>(value));
    // snprintf returns the length it wanted, or a negative one on failure, and the clamp covers
    // both: a failure gives a blank cell, and 1234.5 in the level form, 12 characters long, loses
    // its last zero.
    std::string text(buffer, static_cast<std::size_t>(std::clamp(length, 0, console_layout::k_cell_width)));
    text.resize(console_layout::k_cell_width, ' ');
    return text;
}

// The lock is the first member, so it is taken before the window is fetched and released after the
// other members are gone.
console_canvas::console_canvas() : lock(g_curses_lock), window(console_window_to_draw()) {
    if (window != nullptr) getmaxyx(window, rows, cols);
}

void console_canvas::put_text(std::int32_t row, std::int32_t col, std::string_view text) {
    if (window == nullptr || row < 0 || col < 0 || row >= rows || col >= cols) return;
    const auto room = static_cast<std::size_t>(cols - col);
    mvwaddnstr(window, row, col, text.data(), static_cast<int>(std::min(text.size(), room)));
}

void console_canvas::put_cell(std::int32_t row, std::int32_t col, float value, cell_format format) {
    if (window == nullptr || row < 0 || col < 0 || row >= rows || col >= cols) return;
    put_text(row, col, cell_text(value, format));
}

void console_canvas::draw_value_cell(std::int32_t row, std::int32_t group, std::int32_t block,
                                     const ai::cell_value& pair) {
    using namespace console_layout;
    if (window == nullptr || group > g_page_cols) return;
    const std::int32_t screen_row = block_row(block) + 2 * row;
    // Integer division truncates toward zero: rows 0 to 4 give 0 (row 0 is -1 / 4 = 0), row 5
    // gives 1.
    const bool highlighted = (row - 1) / 4 % 2 != 0;
    const bool colour = has_colors();
    if (highlighted && colour) wbkgdset(window, ' ' | COLOR_PAIR(k_highlight_pair));
    if (pair.has_value()) {
        // Sub-columns are 10 apart but cells are 11 wide, so each cell covers the last column of
        // the one before; drawing left to right keeps the later cell's minus sign.
        put_cell(screen_row, group_column(group, 0), pair.get_value(), cell_format::table);
        put_cell(screen_row, group_column(group, 1), pair.get_weight(), cell_format::table);
        put_cell(screen_row, group_column(group, 2), 0.0f, cell_format::table);
    }
    if (colour) wbkgdset(window, ' ' | COLOR_PAIR(k_window_pair));
}

// The canvas holds g_curses_lock from its making to its end, which the
// analysis cannot follow into a member.
void console_canvas::refresh() KV_NO_THREAD_SAFETY_ANALYSIS {
    if (window == nullptr) return;
    if (wrefresh(window) != ERR) {
        platform::end_terminal_frame();
        return;
    }
    give_up_console_window();
    window = nullptr;
}
