/*
 * Turns the floats held in operant cells into predictions of delay elements. The line step chooses
 * by mode which cells predict and whose floats they use; the accumulate step hands those floats to
 * the classifiers of the cell's two lists. No state is kept between calls, so the result depends
 * on what was loaded into the line beforehand.
 */
#include "passes/operant_line_predictions.h"

#include "net/cell_list.h"
#include "passes/lane_operations.h"
#include "passes/pass_mode.h"
#include "passes/prediction_accumulation.h"

namespace ai {

void operant_outputcell_accumulate(const output_operant_cell& c, const output_operant_cell& source,
                                   std::int32_t mode) noexcept {
    if (!any_lane_nonzero4(source.value)) return;
    const float* const activation = source.value.array.data();
    const auto predict = [mode, activation](const auto& classifier) {
        output_classifier_accumulate_prediction(classifier, mode, activation);
    };
    for_each_element(c.assoc_line.operants, predict);
    for_each_element(c.assoc_line.inputs, predict);
}

void operant_outputcell_line_step(output_operant_line& line, std::int32_t mode, bool single_record) noexcept {
    if (line.empty()) return;
    // Read through the line's first segment, so the empty test has to come before it.
    const output_operant_cell& first = *line.first->slot(0);
    switch (mode) {
        case pass_mode_current:
            if (!single_record) {
                operant_outputcell_accumulate(first, first, mode);
            } else {
                for_each_element(line, [&first, mode](const output_operant_cell& c) {
                    operant_outputcell_accumulate(c, first, mode);
                });
            }
            return;
        case pass_mode_echo_lines:
            for_each_element(line, [mode](const output_operant_cell& c) { operant_outputcell_accumulate(c, c, mode); });
            return;
        case pass_mode_history:
            if (single_record) return;
            for_each_element(line, [&first, mode](const output_operant_cell& c) {
                // Cell 0 is recognised by address, so a later cell with equal floats still
                // predicts.
                if (&c != &first) operant_outputcell_accumulate(c, c, mode);
            });
            return;
        default:
            return;
    }
}

}  // namespace ai
