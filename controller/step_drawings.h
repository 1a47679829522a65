// What the control step draws into the console window while it runs: the
// energy levels of the cells and the traces of the energy search's
// calibration. Each takes the window's lock for itself and refreshes
// nothing: the drawings show at the key thread's next redraw. Call them
// while the step holds the network lock, so that no redraw's read-out
// changes what they read.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "passes/calibration_trace.h"

// Each level record of cell i (from the second when `from_second`) in the
// block of row i: the candidate values at column 6 (from the second) or 27,
// their energies 10 columns to the right, one row each. The view offsets do
// not apply.
void draw_energy_levels(const std::vector<std::vector<std::pair<float, float>>>& records, bool from_second);

// The trace of calibration case `case_index` of the first two cell records,
// in table column `column` of block `block`: per trace entry m the values of
// its step change, step prediction and cumulative pair and its term; entry
// 0 below the others, which count upwards from it.
void draw_calibration_case(const ai::calibration_trace& trace, std::int32_t case_index, std::int32_t column,
                           std::int32_t block);
