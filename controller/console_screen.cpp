/*
 * Draws the header line, the row labels and the value tables into a canvas that the caller made
 * and later refreshes. Records are placed by block, their index minus the scroll offset vy, and
 * pipeline-13 columns by group, shifted by vx. Blocks 0 to g_page_rows - 1 show records, and block
 * g_page_rows holds the six labels and their values. Nothing erases the window first, so texts
 * carry trailing blanks to cover what stood there.
 */
#include "controller/console_screen.h"

#include <string>

#include "controller/console_layout.h"
#include "server/process_state.h"

namespace {

using namespace console_layout;

constexpr std::int32_t k_header_row = 1;
// Each header field runs from its column to the next field's.
constexpr std::int32_t k_step_column = 1;
constexpr std::int32_t k_step_width = 28;
constexpr std::int32_t k_mode_column = 30;
constexpr std::int32_t k_mode_width = 20;
constexpr std::int32_t k_state_column = 50;
// "MODE SWITCHING" fills these 14 characters exactly; put_field would cut a longer state text.
constexpr std::int32_t k_state_width = 14;

constexpr std::int32_t k_label_column = 10;
// Labels and headings end in this many blanks, clearing what was there.
constexpr std::size_t k_trailing_blanks = 28;

// The states the controller shows on the screen while it holds them.
constexpr std::int32_t k_mode_switching = 6;
constexpr std::int32_t k_net_loaded = 7;
constexpr std::int32_t k_net_saved = 8;

// Padding to the full width wipes the rest of a longer earlier text: " complete" is two characters
// shorter than " in process".
void put_field(console_canvas& canvas, std::int32_t col, std::int32_t width, std::string text) {
    text.resize(static_cast<std::size_t>(width), ' ');
    canvas.put_text(k_header_row, col, text);
}

const char* state_text(std::int32_t state) {
    switch (state) {
    case k_net_loaded: return "NET LOADED";
    case k_net_saved: return "NET SAVED";
    case k_mode_switching: return "MODE SWITCHING";
    // The empty text still becomes a field of blanks, which removes the message of a state that
    // has ended.
    default: return "";
    }
}

}  // namespace

void draw_screen_header(console_canvas& canvas, const screen_status& status) {
    put_field(canvas, k_step_column, k_step_width,
              "step: " + std::to_string(status.relative_step) + (status.step_complete ? " complete" : " in process"));
    put_field(canvas, k_mode_column, k_mode_width,
              std::string("mode: ") + (status.learning ? "MODE_LEARN" : "MODE_PREDICT"));
    put_field(canvas, k_state_column, k_state_width, state_text(status.state));
}

void draw_table_labels(console_canvas& canvas, std::size_t record_count, std::int32_t vy) {
    const std::int32_t page_rows = g_page_rows;
    for (std::size_t r = 0; r < record_count; ++r) {
        // Signed 64-bit arithmetic lets records scrolled off the top come out negative instead of
        // wrapping. With vy = 2, record 1 gives -1 and is skipped, while record 3 gives block 1
        // and its label goes to row 40 - 1 = 39.
        const std::int64_t block = static_cast<std::int64_t>(r) - vy;
        if (block < 0 || block >= page_rows) continue;
        canvas.put_text(block_row(static_cast<std::int32_t>(block)) - 1, 1, "R " + std::to_string(r) + "   ");
    }
}

void draw_label_block(console_canvas& canvas) {
    static const char* const labels[] = {"preferred value:",  "actual value:",
                                         "discrepancy:",      "actual value diff:",
                                         "anticipated discrepancy diff:", "unanticipated discrepancy diff:"};
    const std::int32_t first_row = block_row(g_page_rows);
    for (std::int32_t i = 0; i < 6; ++i) {
        // The step of two rows matches draw_value_cell, so label i shares its line with table row
        // i of the same block.
        canvas.put_text(first_row + 2 * i, k_label_column, std::string(labels[i]).append(k_trailing_blanks, ' '));
    }
}

namespace {

// The column group of the table's values: 1 for the inputs, 2 for the
// outputs, from 5 on for the pipeline-13 records.
constexpr std::int32_t k_input_group = 1;
constexpr std::int32_t k_operant_group = 2;
constexpr std::int32_t k_pipeline13_group = 5;

// Rows past the label block lie below the window.
template <class Record, class Pair>
void draw_row_values(console_canvas& canvas, const std::vector<Record>& records, Pair Record::*pair,
                     std::int32_t group, std::int32_t vy, std::int32_t page_rows) {
    for (std::size_t r = 0; r < records.size(); ++r) {
        const std::int64_t block = static_cast<std::int64_t>(r) - vy;
        // Block page_rows belongs to the labels, which start at column 10; input and output
        // values, starting at columns 9 and 42, would overwrite them there. Blocks only grow with
        // r, so the first one beyond it ends the walk.
        if (block < 0 || block == page_rows) continue;
        if (block > page_rows) return;
        canvas.draw_value_cell(0, group, static_cast<std::int32_t>(block), records[r].*pair);
    }
}

}  // namespace

void draw_screen_tables(console_canvas& canvas, const std::vector<ai::cell_trace_record>& pipeline13_records,
                        const std::vector<ai::input_view_record>& inputs,
                        const std::vector<ai::operant_view_record>& operants, std::int32_t vx, std::int32_t vy) {
    const std::int32_t page_rows = g_page_rows;
    const std::int32_t page_cols = g_page_cols;
    for (std::size_t c = 0; c < pipeline13_records.size(); ++c) {
        const std::int64_t group = k_pipeline13_group + static_cast<std::int64_t>(c) - vx;
        // With vx = 2, records 0 and 1 get groups 3 and 4 and are skipped, which keeps scrolled
        // columns out of the space left of group 5; record 2 takes group 5, at column 33 x 5 - 24
        // = 141.
        if (group < k_pipeline13_group) continue;
        if (group > page_cols) break;
        const ai::pipeline13_display_pairs& shown = pipeline13_records[c].display_pairs;
        // Entry i is drawn on the line of label i in draw_label_block, so the two lists must be
        // reordered together.
        const ai::cell_value* pairs[] = {&shown.value,      &shown.reference,        &shown.difference,
                                         &shown.reference_change, &shown.delay_prediction, &shown.delay_error};
        for (std::int32_t row = 0; row < 6; ++row) {
            canvas.draw_value_cell(row, static_cast<std::int32_t>(group), page_rows, *pairs[row]);
        }
    }
    draw_row_values(canvas, inputs, &ai::input_view_record::value, k_input_group, vy, page_rows);
    draw_row_values(canvas, operants, &ai::operant_view_record::current, k_operant_group, vy, page_rows);
}
