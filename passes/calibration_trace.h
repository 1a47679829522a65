// calibration_trace: the controller's record of what the energy evaluations
// of its calibration saw, cell by cell. The energy search hands it to its
// calibration evaluations (case_index 1 to 8) and its closing evaluation
// (case_index 0); each such evaluation restarts cell_counter and writes one
// cell_trace_record per cell, the pipeline-13 elements first, then the input
// elements, and in it the trace of the running case: entry 0 for the cell,
// entry k + 1 for its delay element k.
//
// The records only grow: entries of other cases and of cells beyond the
// current counts stay as earlier evaluations left them. The controller owns
// the trace; the network's read-outs fill display_pairs.
#pragma once

#include <cstdint>
#include <vector>

#include "containers/cell_value.h"

namespace ai {

// What one cell term saw at one horizon (entry k + 1) or for the whole cell
// (entry 0). New entries hold empty pairs and a term of 0.0.
struct delay_trace_record {
    cell_value cumulative;       // entry 0: the cell's start pair; else cell_14.prediction
    cell_value step_prediction;  // entry 0: the start pair; else cell_13.prediction
    cell_value step_change;      // entry 0: left alone; else {v(cell_13) - v(cell_12), 1.0}
    float term = 0.0f;           // entry 0: the cell's energy; else the unweighted delay term
};

// The pairs of a pipeline-13 cell shown beside its traces.
struct pipeline13_display_pairs {
    cell_value value;
    cell_value reference;
    cell_value difference;
    cell_value reference_change;
    cell_value delay_prediction;
    cell_value delay_error;
};

struct cell_trace_record {
    pipeline13_display_pairs display_pairs;
    // The trace's case_index at the last evaluation that wrote this record.
    std::int32_t case_index = 0;
    // Indexed by case, then by entry.
    std::vector<std::vector<delay_trace_record>> case_traces;
};

struct calibration_trace {
    std::int32_t case_index = 0;
    std::int32_t cell_counter = 0;
    std::vector<cell_trace_record> cell_records;
};

}  // namespace ai
