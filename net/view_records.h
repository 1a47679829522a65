// The records into which the network's read-outs copy what the console, the
// data log and the step need: an operant output's view, an input's view,
// the (candidate value, energy) pairs of a cell's energy levels and the
// winner lanes of a cell's activation ring.
//
// The controller owns every container of these records and keeps it from
// call to call; a read-out grows a container that is too short and never
// shrinks one, so records past the current cell counts keep what earlier
// calls wrote. A new record holds empty pairs.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "containers/cell_value.h"

namespace ai {

struct operant_view_record {
    // The pair the net step encodes: the value, or prediction + trial value.
    cell_value current;
    cell_value value;
    // Prediction + trial value, component-wise.
    cell_value pooled_prediction;
    cell_value error;
};

struct input_view_record {
    cell_value value;
    // value_diff(value, previous value).
    cell_value change;
};

// One pair per candidate the energy search scored: (candidate value, energy),
// sorted by candidate value, largest first.
using level_pairs = std::vector<std::pair<float, float>>;

// Entry k: the first lane above 0.0 of the k-th newest ring record, or -1.
using winner_lanes = std::vector<std::int32_t>;

}  // namespace ai
