// The parts of the console screen that the key thread's redraw draws: the
// status header, the labels of the table rows and the label block below
// them. Each draws on a canvas the caller holds (and so under
// g_curses_lock); nothing is refreshed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "controller/console_canvas.h"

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
