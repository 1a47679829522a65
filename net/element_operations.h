// Operations on one element of the network's lists: its index, an input's
// value with a sample, a pipeline-13 element's reference and first-delay
// readings, an output's current pair, prediction sum, predicted pair and
// prediction error.
//
// The first-delay readings read delay element 0 of the element's delay
// block; an element without delay elements (a slot that no append built)
// reads as the empty pair. Nothing here allocates or locks.
#pragma once

#include <cstdint>

#include "containers/cell_value.h"
#include "net/input_element.h"
#include "net/output_element.h"
#include "net/pipeline13_element.h"

namespace ai {

void set_index(input_element& e, std::int32_t index) noexcept;
void set_index(output_element& e, std::int32_t index) noexcept;
void set_index(pipeline13_element& e, std::int32_t index) noexcept;

// input_cell.value := value; a sample of weight > 0.0 is also added into
// input_cell.previous_value (value_add).
void set_input_value_with_sample(input_element& e, const cell_value& value, const cell_value& sample) noexcept;

cell_value get_reference_pair(const pipeline13_element& e) noexcept;
// value_diff(reference, previous reference).
cell_value get_reference_change(const pipeline13_element& e) noexcept;
// cell_11's prediction of delay element 0.
cell_value get_first_delay_prediction(const pipeline13_element& e) noexcept;
// value_diff(cell_11's value, its prediction) of delay element 0, re-weighted
// with the value's weight when the difference has one.
cell_value get_first_delay_error(const pipeline13_element& e) noexcept;

// The prediction + the trial value, component-wise (weights added).
cell_value get_prediction_sum(const output_element& e) noexcept;
// The value when it has weight, else prediction + trial value component-wise:
// the output's current pair.
cell_value get_learn_sample(const output_element& e) noexcept;
// The predicted value when it has weight, else the commanded (trial) value.
cell_value get_predicted_pair(const output_element& e) noexcept;
// value_diff(value, prediction + trial value), re-weighted with the value's
// weight when the difference has one.
cell_value get_prediction_error(const output_element& e) noexcept;

}  // namespace ai
