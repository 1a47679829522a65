// console_canvas: the right to draw into the console window. Holding one
// holds g_curses_lock, the innermost lock of the program but the
// allocator's (runtime/lock_order.h): while a canvas lives, its thread takes
// no other lock. Make
// one after every read-out that needs the network lock or
// "step_completion_semaphore".
//
// Without a window every operation does nothing; a canvas made when curses
// could not have the memory it may need has none (console_window.h). Texts
// are written over what the window holds; one whose start lies outside the
// window is skipped, and the rest is cut at the window's right edge, so
// nothing wraps into the next row.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "containers/cell_value.h"
#include "runtime/annotated_mutex.h"
#include "server/curses_memory.h"

struct _win_st;

// The two number forms of the screen's cells.
enum class cell_format {
    table,  // values and weights: " %.3g"
    level,  // energy levels and calibration traces: " %-08.6f"
};

// What a cell shows for `value`: the format with a leading blank for a value
// that is not negative, without it for a negative one, blank-filled and cut
// to 11 characters.
std::string cell_text(float value, cell_format format);

class console_canvas {
public:
    console_canvas();
    console_canvas(const console_canvas&) = delete;
    console_canvas& operator=(const console_canvas&) = delete;

    bool has_window() const { return window != nullptr; }
    // The window's size; 0 without a window.
    std::int32_t height() const { return rows; }
    std::int32_t width() const { return cols; }

    void put_text(std::int32_t row, std::int32_t col, std::string_view text);
    void put_cell(std::int32_t row, std::int32_t col, float value, cell_format format);

    // A pair in column group `group` of the table row `row` (0 to 5) of
    // block `block`: its value, its weight and 0.0 in the group's three
    // sub-columns; nothing for a pair without a value or a group beyond
    // g_page_cols. The sixth row stands on colour pair 5.
    void draw_value_cell(std::int32_t row, std::int32_t group, std::int32_t block, const ai::cell_value& pair);

    // Shows what was drawn since the last refresh.
    void refresh();

private:
    annotated_lock lock;
    curses_allocations mapped;
    _win_st* window;
    std::int32_t rows = 0;
    std::int32_t cols = 0;
};
