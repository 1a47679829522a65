/*
 * Empties the values of an element in place while its classifiers and index stay. Unlike
 * end_of_step, nothing moves to a previous value, so the last step is forgotten too. Delay blocks
 * go through the header's templates.
 */
#include "net/value_resets.h"

namespace ai {

void reset_values(input_element& e) {
    e.base_cell.value = cell_value{};
    auto& cell = e.input_cell;
    cell.value = cell_value{};
    cell.previous_value = cell_value{};
    cell.trial_value = cell_value{};
    cell.energy_levels.reset();
    e.diff_cell.value = cell_value{};
    e.diff_cell.previous_value = cell_value{};
    reset_values(e.delay_block);
}

void reset_values(output_element& e) {
    auto& predicted = e.predicted_cell;
    predicted.value = cell_value{};
    predicted.previous_value = cell_value{};
    predicted.prediction = cell_value{};
    predicted.flag = false;
    // Written out instead of calling construct_prediction_states, which would also empty
    // l_prediction_1, the state that has to survive a reset.
    predicted.l_prediction_0.scalar_a = 0.0f;
    predicted.l_prediction_0.value = cell_value{};
    zero_slot_store(predicted.l_prediction_0.scalar_b);
    auto& converging = e.converging_cell;
    converging.value = cell_value{};
    converging.previous_value = cell_value{};
    converging.trial_value = cell_value{};
    converging.flag = false;
    e.operant_value = cell_value{};
    e.energy_levels.reset();
}

// Can be noexcept, unlike the other two, because this element has no energy levels to replace.
void reset_values(pipeline13_element& e) noexcept {
    e.base_cell.value = cell_value{};
    e.reference_cell.value = cell_value{};
    e.reference_cell.previous_value = cell_value{};
    e.difference_cell.value = cell_value{};
    e.difference_cell.previous_value = cell_value{};
    reset_values(e.delay_block);
}

}  // namespace ai
