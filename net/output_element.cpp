/*
 * Copies, builds, releases and steps a single output element in place. list_traits hands
 * emplace_output_element and release_output_element to the list as the two ends of a slot's
 * working life, so a slot must be released before it is emplaced again. In between,
 * store_trial_pair leaves a pair that end_of_step falls back on when the converging cell gained no
 * value of its own.
 */
#include "net/output_element.h"

#include <cfloat>
#include <new>

namespace ai {

// energy_levels is absent from the initialiser list, so it is default-constructed first and the
// body then fills it from the other element.
operant_output_cell_with_echolines_ct<pipelines::CS<3, 2>>::operant_output_cell_with_echolines_ct(
    const operant_output_cell_with_echolines_ct& other)
    : predicted_cell(other.predicted_cell),
      converging_cell(other.converging_cell),
      classifier(other.classifier),
      index(other.index),
      operant_value(other.operant_value) {
    copy_energy_levels(energy_levels, other.energy_levels);
}

operant_output_cell_with_echolines_ct<pipelines::CS<3, 2>>& operant_output_cell_with_echolines_ct<
    pipelines::CS<3, 2>>::operator=(const operant_output_cell_with_echolines_ct& other) {
    // Without this test a self-assignment would give copy_energy_levels the same object as source
    // and destination.
    if (this != &other) {
        predicted_cell = other.predicted_cell;
        converging_cell = other.converging_cell;
        classifier = other.classifier;
        index = other.index;
        operant_value = other.operant_value;
        copy_energy_levels(energy_levels, other.energy_levels);
    }
    return *this;
}

void emplace_output_element(output_element& e) {
    auto& predicted = e.predicted_cell;
    predicted.value = cell_value{};
    predicted.previous_value = cell_value{};
    predicted.flag = false;
    construct_prediction_states(predicted);
    auto& converging = e.converging_cell;
    converging.value = cell_value{};
    converging.previous_value = cell_value{};
    converging.trial_value = cell_value{};
    converging.flag = false;
    point_set_ctor(e.classifier, four_node_step);
    echoline_block_ctor(e.classifier.echolines);
    e.operant_value = cell_value{};
    // Constructed over whatever the slot held: a removed element's records
    // are not released here.
    ::new (static_cast<void*>(&e.energy_levels)) operant_input_energy_levels_struct();
}

void release_output_element(output_element& e) noexcept {
    e.energy_levels.clear_records();
    echoline_block_dtor(e.classifier.echolines);
}

void store_trial_pair(output_element& e, const cell_value* const* holder) noexcept {
    e.converging_cell.trial_value = **holder;
    e.operant_value = **holder;
}

void end_of_step(output_element& e) noexcept {
    auto& predicted = e.predicted_cell;
    // Must come before the value moves to previous_value, because settling may still replace the
    // value with the prediction, and it empties the prediction afterwards. A value {0.0, FLT_MIN}
    // with the prediction {0.7, 1.0} therefore ends as previous_value {0.7, 1.0}.
    settle_additive_cell(predicted);
    predicted.previous_value = predicted.value;
    predicted.value = cell_value{};
    predicted.flag = false;

    auto& converging = e.converging_cell;
    // A weight of exactly FLT_MIN counts as empty, and the negated test sends a NaN weight the
    // same way. The trial value is read here, so it may be cleared only afterwards.
    if (!(converging.value.weight > FLT_MIN)) converging.value = converging.trial_value;
    converging.trial_value = cell_value{};
    converging.flag = false;
    converging.previous_value = converging.value;
    converging.value = cell_value{};

    reset_block_state(e.classifier.echolines);
}

}  // namespace ai
