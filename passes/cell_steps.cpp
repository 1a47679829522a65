/*
 * Advances one cell of each kind by a step, moving its ring on before updating the delay or echo
 * lines that follow that ring.
 */
#include "passes/cell_steps.h"

#include "net/element_operations.h"
#include "passes/echoline_windows.h"
#include "passes/value_encoding.h"

namespace ai {

void input_cell_step(input_element& e) {
    auto& cell = e.input_cell;
    // The echo step below reads the classifier's activation, so the current value has to be
    // encoded into the classifier first.
    encode_input_value(cell.classifier, cell.value);
    input_cell_echo_step(cell.classifier.echolines, cell.classifier.activation);
    ring_push_value_pair<1>(e.delay_block.ring, value_diff(cell.value, cell.previous_value));
    delay_line_differences<1>(e.delay_block.delay_lines, e.delay_block.ring);
}

void output_cell_step(output_echoline_block& block, const weights_A<4>& activation) {
    ring_push_record16(block.ring, activation, true, false);
    output_echolines_step(block);
}

void pipeline13_cell_step(pipeline13_element& e) noexcept {
    ring_push_value_pair<13>(e.delay_block.ring, get_reference_change(e));
    delay_line_differences<13>(e.delay_block.delay_lines, e.delay_block.ring);
}

}  // namespace ai
