/*
 * Runs the statistics steps of the echo-line update: both forms refill a block's operant lines
 * from its output lines, and the output form then predicts line by line and walks the classifier
 * lists of the line's cells.
 */
#include "passes/learning_statistics.h"

#include "passes/lane_operations.h"
#include "passes/operant_line_predictions.h"
#include "passes/operant_lines.h"

namespace ai {

void operant_echoline_outputcells_step64(input_echoline_block& block) noexcept {
    select_operant_line_source(block, echoline_source::output_lines);
}

void operant_echoline_outputcells_step(output_echoline_block& block) noexcept {
    select_operant_line_source(block, echoline_source::output_lines);
    for (std::int32_t k = 0; k < 4; ++k) {
        auto& line = block.outputcells.operant_output_lines[static_cast<std::size_t>(k)];
        operant_outputcell_line_step(line, pass_mode_echo_lines, false);
        for_each_element(line, [k](output_operant_cell& c) {
            // A lane of -0.0 still counts as a record; a skipped cell leaves the claims untouched.
            if (!any_lane_nonzero4(c.value)) return;
            classifier_list_statistics_pass(c.assoc_line.operants, k, pass_mode_echo_lines);
            classifier_list_statistics_pass(c.assoc_line.inputs, k, pass_mode_echo_lines);
        });
    }
}

}  // namespace ai
