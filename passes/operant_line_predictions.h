// Predictions through the operant lines of an output element's echo-line
// block: each cell of an operant line holds four floats, the activations of
// the 4-node classifiers of its two lists (first those predicting the
// pipeline-13 element's delay elements, then those predicting the inputs'),
// which add their predictions into their targets (prediction_accumulation.h).
//
// The pass mode picks the cells of a line that predict: the history mode
// every cell after cell 0, the echo-line mode every cell, the current mode
// cell 0 alone (or, with single_record, every cell with cell 0's floats, and
// then the history mode predicts nothing); any other mode none. A cell whose
// floats are all +0.0 predicts nothing (a -0.0 lane counts as set). An empty
// line predicts nothing. Only the targets' predictions and learning
// statistics are written. Runs on the step's thread; no lock, no allocation.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "net/echoline_block.h"

namespace ai {

using output_operant_line =
    std::remove_reference_t<decltype(std::declval<output_echoline_block&>().outputcells.operant_output_lines[0])>;
using output_operant_cell = output_operant_line::value_type;

// The classifiers of c's two lists predict with the floats of source (c
// itself, or cell 0 of c's line in the single-record form).
void operant_outputcell_accumulate(const output_operant_cell& c, const output_operant_cell& source,
                                   std::int32_t mode) noexcept;

// The callers pass bucket_pass_single_output_record as single_record.
void operant_outputcell_line_step(output_operant_line& line, std::int32_t mode, bool single_record) noexcept;

}  // namespace ai
