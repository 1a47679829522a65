/*
 * Places numbers from the energy search in the console window, one per cell of a grid whose rows
 * come from a block number and whose columns are fixed or computed. Both functions open their own
 * canvas, give up when there is no window, and test positions against its size before drawing.
 * They only read the records passed in.
 */
#include "controller/step_drawings.h"

#include <algorithm>

#include "controller/console_canvas.h"
#include "controller/console_layout.h"

namespace {

using namespace console_layout;

constexpr std::int32_t k_levels_row = step_drawing_row(0);
constexpr std::int32_t k_energy_offset = 10;
// Calibration traces: of at most two cells, four values 10 columns apart.
constexpr std::size_t k_traced_cells = 2;

}  // namespace

void draw_energy_levels(const std::vector<std::vector<std::pair<float, float>>>& records, bool from_second) {
    console_canvas canvas;
    if (!canvas.has_window()) return;
    const std::int32_t col = from_second ? 6 : 27;
    // Rows only grow from here on: the walk ends below the window.
    for (std::size_t i = from_second ? 1 : 0; i < records.size(); ++i) {
        // The block follows the index i, so an empty record leaves its block untouched and the
        // second record keeps its place when the first is skipped.
        const std::size_t first_row = k_levels_row + k_block_height * i;
        for (std::size_t j = 0; j < records[i].size(); ++j) {
            const std::size_t row = first_row + j;
            // Ends only this record's rows; the test after the loop ends the whole walk.
            if (row >= static_cast<std::size_t>(canvas.height())) break;
            const auto [value, energy] = records[i][j];
            canvas.put_cell(static_cast<std::int32_t>(row), col, value, cell_format::level);
            canvas.put_cell(static_cast<std::int32_t>(row), col + k_energy_offset, energy, cell_format::level);
        }
        if (first_row >= static_cast<std::size_t>(canvas.height())) return;
    }
}

void draw_calibration_case(const ai::calibration_trace& trace, std::int32_t case_index, std::int32_t column,
                           std::int32_t block) {
    console_canvas canvas;
    if (!canvas.has_window() || case_index < 0) return;
    // The cell count also sets the width of a table column: 50 screen columns for one cell, 90 for
    // two.
    const std::size_t cells = std::min(trace.cell_records.size(), k_traced_cells);
    const auto case_slot = static_cast<std::size_t>(case_index);
    for (std::size_t k = 0; k < cells; ++k) {
        const auto& traces = trace.cell_records[k].case_traces;
        // A cell without this case is passed over, but k still counts it, so the next cell does
        // not move left.
        if (case_slot >= traces.size()) continue;
        const std::vector<ai::delay_trace_record>& entries = traces[case_slot];
        const auto count = static_cast<std::int64_t>(entries.size());
        // With two cells and column 1, a is 163 for the first cell and 203 for the second. Their
        // values start at 143, 153, 163, 173 and at 183 to 213; table column 2 then begins at 233,
        // one slot further on.
        const std::int64_t a = std::int64_t{10} * column * static_cast<std::int64_t>(4 * cells + 1) + 73 +
                               40 * static_cast<std::int64_t>(k);
        // With four entries, entries 3, 2 and 1 take rows 11, 12 and 13 of the block and entry 0
        // takes row 17, after three blank rows.
        for (std::int64_t m = 0; m < count; ++m) {
            // Every entry lies at step_drawing_row(block) or below it.
            const std::int64_t row = block_row(block) + (m == 0 ? count + 13 : count + 10 - m);
            // Entry 0 lies lowest, so it can miss the window while later entries fit: skip it,
            // don't stop. The sums stay 64-bit until this test has passed.
            if (row >= canvas.height() || a - 20 >= canvas.width()) continue;
            const ai::delay_trace_record& entry = entries[static_cast<std::size_t>(m)];
            const float values[] = {entry.step_change.get_value(), entry.step_prediction.get_value(),
                                    entry.cumulative.get_value(), entry.term};
            for (std::int64_t i = 0; i < 4; ++i) {
                canvas.put_cell(static_cast<std::int32_t>(row), static_cast<std::int32_t>(a - 20 + 10 * i),
                                values[i], cell_format::level);
            }
        }
    }
}
