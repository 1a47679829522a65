// The operant lines of an echo-line block and the per-element echo-line
// passes that work through them. The four operant lines hold copies of line
// records: loaded from the output lines (line k from output line k: the past
// as it was 1, 3, 7 and 15 steps ago) for learning, or from the operant line
// (all four alike: the most recent past) for prediction. The block's `state`
// remembers the last source; a load copies only when the source changes, so
// while it stays, cells 1 to 3 keep the records of the last copy (cell 0
// gets the current record from the encoders).
//
// In an output element's block each operant cell carries two classifier
// lists: the advance lets them predict (operant_line_predictions.h), the
// update lets them learn. An input element's operant cells carry none: its
// passes only load.
//
// Runs on the step's thread; the only lock taken is the network lock around
// the append of a new classifier, and that append is the only allocation.
#pragma once

#include "net/echoline_block.h"
#include "net/input_element.h"
#include "net/output_element.h"

namespace ai {

// Loads the operant lines from `source` unless the block's state is already
// `source`; then state := source. A source other than the two lines copies
// nothing. Operant cell i gets record i of its source line; cells past the
// source line's last record keep their values; classifier lists and indices
// are left alone.
void select_operant_line_source(output_echoline_block& block, echoline_source source) noexcept;
void select_operant_line_source(input_echoline_block& block, echoline_source source) noexcept;

// An input element's block before learning (from the output lines) and
// before prediction (from the operant line).
void input_operant_lines_update(input_echoline_block& block) noexcept;
void input_operant_lines_advance(input_echoline_block& block) noexcept;
void input_echolines_update(input_element& e) noexcept;
void input_echolines_advance(input_element& e) noexcept;

// The prediction of an output element's block: loads the operant line, then
// every operant line predicts in the history mode (the level-12 predictions
// of the classifiers' targets).
void output_echolines_advance(output_element& e) noexcept;

// The learning of an output element's block: loads the output lines, then in
// operant line k every cell that holds a record (some lane not +0.0), cell 0
// first, teaches its first and then its second classifier list with its four
// floats and delay index k; a list grows by one classifier for each observed
// delay element k of its population that none of its classifiers targets.
// Runs after the echo-line update of the same learning pass, whose
// statistics the classifiers learn from.
void output_operant_lines_update(output_echoline_block& block);
void output_echolines_update(output_element& e);

}  // namespace ai
