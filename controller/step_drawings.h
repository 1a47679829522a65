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

// Each level record of cell i (from the second when `from_second`) in the
// block of row i: the candidate values at column 6 (from the second) or 27,
// their energies 10 columns to the right, one row each. The view offsets do
// not apply.
void draw_energy_levels(const std::vector<std::vector<std::pair<float, float>>>& records, bool from_second);
