// The parts of the console screen that the key thread's redraw draws: the
// status header, the labels of the table rows, the label block below them
// and the value tables. Each draws on a canvas the caller holds (and so
// under g_curses_lock); nothing is refreshed. The records are the
// controller's read-outs, which must not change while they are drawn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "controller/console_canvas.h"
#include "net/view_records.h"
#include "passes/calibration_trace.h"

// What the header shows of the controller.
struct screen_status {
    std::int32_t relative_step = 0;
    bool step_complete = true;
    bool learning = true;
    std::int32_t state = 0;
};

// Row 1: "step: <n> in process" or " complete", "mode: MODE_LEARN" or
// "MODE_PREDICT", and "MODE SWITCHING", "NET LOADED" or "NET SAVED" while
// the controller shows one of those states. Each field is blanked to its
// width, so no longer earlier text stays visible.
void draw_screen_header(console_canvas& canvas, const screen_status& status);

// "R <r>" for each of `record_count` display records r whose block r - vy
// lies on the screen.
void draw_table_labels(console_canvas& canvas, std::size_t record_count, std::int32_t vy);

// The six row labels of the block below the table rows (block g_page_rows).
void draw_label_block(console_canvas& canvas);

// The value tables, with the view offsets vx and vy (not negative): the six
// display pairs of each pipeline-13 record c from c = vx on beside the
// labels, in column group 5 + c - vx; each input's value in group 1 and
// each output's current pair in group 2 of the block of its row r - vy.
void draw_screen_tables(console_canvas& canvas, const std::vector<ai::cell_trace_record>& pipeline13_records,
                        const std::vector<ai::input_view_record>& inputs,
                        const std::vector<ai::operant_view_record>& operants, std::int32_t vx, std::int32_t vy);
