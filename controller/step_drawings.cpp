#include "controller/step_drawings.h"

#include "controller/console_canvas.h"
#include "controller/console_layout.h"

namespace {

using namespace console_layout;

constexpr std::int32_t k_levels_row = 15;
constexpr std::int32_t k_energy_offset = 10;

}  // namespace

void draw_energy_levels(const std::vector<std::vector<std::pair<float, float>>>& records, bool from_second) {
    console_canvas canvas;
    if (!canvas.has_window()) return;
    const std::int32_t col = from_second ? 6 : 27;
    // Rows only grow from here on: the walk ends below the window.
    for (std::size_t i = from_second ? 1 : 0; i < records.size(); ++i) {
        const std::size_t first_row = k_levels_row + k_block_height * i;
        for (std::size_t j = 0; j < records[i].size(); ++j) {
            const std::size_t row = first_row + j;
            if (row >= static_cast<std::size_t>(canvas.height())) break;
            const auto [value, energy] = records[i][j];
            canvas.put_cell(static_cast<std::int32_t>(row), col, value, cell_format::level);
            canvas.put_cell(static_cast<std::int32_t>(row), col + k_energy_offset, energy, cell_format::level);
        }
        if (first_row >= static_cast<std::size_t>(canvas.height())) return;
    }
}
