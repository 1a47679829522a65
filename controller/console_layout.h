// Where things go on the console screen: a grid of blocks 36 rows high and
// column groups 33 columns wide, numbers in cells 11 characters wide.
#pragma once

#include <cstdint>

namespace console_layout {

inline constexpr std::int32_t k_block_height = 36;
inline constexpr std::int32_t k_group_width = 33;
inline constexpr std::int32_t k_cell_width = 11;

// The first row of a table row's block.
constexpr std::int32_t block_row(std::int32_t block) { return 4 + k_block_height * block; }

// The first row of a block's rows below its table row that the step draws
// into (energy levels, calibration traces).
constexpr std::int32_t step_drawing_row(std::int32_t block) { return block_row(block) + 11; }

// Reports for the operator: the rows of the first block between its table
// row (with a blank row after it) and the step's drawings are theirs alone.
// A report that needs more goes on down to the row above the second block's
// label, through rows that the step's drawings take again.
inline constexpr std::int32_t k_report_row = block_row(0) + 2;
inline constexpr std::int32_t k_report_row_limit = block_row(1) - 2;

// The three sub-columns of a column group (value, weight, 0.0).
constexpr std::int32_t group_column(std::int32_t group, std::int32_t sub) {
    return k_group_width * group - 24 + 10 * sub;
}

}  // namespace console_layout
