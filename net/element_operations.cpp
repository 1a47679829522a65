/*
 * Writes an index or an input's pair into one element, and derives pairs from an element's cells,
 * returned by value. The delay getters share one lookup of the first delay element. The output's
 * learn sample and prediction error both build on the prediction sum, so changing that sum changes
 * both.
 */
#include "net/element_operations.h"

#include <cfloat>

namespace ai {
namespace {

// Looks only at the first segment of the delay lines; a missing or empty one gives null, which
// both callers turn into an empty pair.
const delay_element<13>* first_delay_element(const pipeline13_element& e) noexcept {
    const auto* segment = e.delay_block.delay_lines.first;
    return segment != nullptr && segment->count > 0 ? segment->slot(0) : nullptr;
}

}  // namespace

void set_index(input_element& e, std::int32_t index) noexcept { e.index = index; }
void set_index(output_element& e, std::int32_t index) noexcept { e.index = index; }
void set_index(pipeline13_element& e, std::int32_t index) noexcept { e.index = index; }

void set_input_value_with_sample(input_element& e, const cell_value& value, const cell_value& sample) noexcept {
    e.input_cell.value = value;
    // A sample without positive weight leaves the previous value untouched, while the current
    // value is replaced regardless.
    if (sample.weight > 0.0f) e.input_cell.previous_value = value_add(e.input_cell.previous_value, sample);
}

cell_value get_reference_pair(const pipeline13_element& e) noexcept { return e.reference_cell.value; }

cell_value get_reference_change(const pipeline13_element& e) noexcept {
    return value_diff(e.reference_cell.value, e.reference_cell.previous_value);
}

cell_value get_first_delay_prediction(const pipeline13_element& e) noexcept {
    const delay_element<13>* d = first_delay_element(e);
    return d != nullptr ? static_cast<const cell_value&>(d->cell_11.prediction) : cell_value{};
}

cell_value get_first_delay_error(const pipeline13_element& e) noexcept {
    const delay_element<13>* d = first_delay_element(e);
    if (d == nullptr) return cell_value{};
    return value_reweight(value_diff(d->cell_11.value, d->cell_11.prediction), d->cell_11.value.weight);
}

cell_value get_prediction_sum(const output_element& e) noexcept {
    return value_merge(e.predicted_cell.prediction, e.converging_cell.trial_value);
}

cell_value get_learn_sample(const output_element& e) noexcept {
    // The strict comparison makes a weight of zero, or of FLT_MIN itself, count as no value, so
    // the prediction sum stands in.
    if (e.predicted_cell.value.weight > FLT_MIN) return e.predicted_cell.value;
    return get_prediction_sum(e);
}

cell_value get_predicted_pair(const output_element& e) noexcept {
    // Same threshold, but the fallback is the trial value alone, without the prediction.
    if (e.converging_cell.value.weight > FLT_MIN) return e.converging_cell.value;
    return e.converging_cell.trial_value;
}

cell_value get_prediction_error(const output_element& e) noexcept {
    const cell_value& value = e.predicted_cell.value;
    return value_reweight(value_diff(value, get_prediction_sum(e)), value.weight);
}

}  // namespace ai
