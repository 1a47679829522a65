// The output element, ai::operant_output_cell_with_echolines_ct<CS<3,2>>: one
// operant of the network, an action value that the controller commands and
// the network learns to predict. It holds the value and its prediction
// (predicted_cell), the predicted and commanded values (converging_cell), the
// 4-node classifier with its echo-line block, its position in the list, the
// trial value of the energy evaluation and the energy levels of the search.
//
// Two construction stages: a new segment default-constructs every slot
// (empty pairs, empty lists, index -1); an append (emplace_output_element)
// gives the element its working shape and leaves the index. Removing it with
// the destroy flag releases the energy levels and the echo-line block (with
// the classifier lists of its operant output line cells). Copies duplicate
// the nested lists and rebuild the energy levels; unlike the indexed
// elements, an assignment copies the index too.
#pragma once

#include <cstdint>

#include "containers/energy_records.h"
#include "net/cell_address.h"
#include "net/delay_elements.h"
#include "net/echoline_block.h"
#include "net/energy_levels_copy.h"
#include "net/prediction_cells.h"

namespace ai {

// The operant's value and its prediction.
template <>
struct additive_cell_to_be_predicted_ct<pipelines::CS<3, 4>> {
    cell_value value;
    cell_value previous_value;
    // Only ever cleared.
    bool flag = false;
    prediction_state_struct_templ<cell_value> prediction;
    l_prediction_state_struct_templ<cell_value, 0> l_prediction_0;
    l_prediction_state_struct_templ<cell_value, 1> l_prediction_1;
};

// The operant's predicted value and its commanded value.
template <class Address>
struct converging_cell_to_be_predicted_ct;
template <>
struct converging_cell_to_be_predicted_ct<pipelines::CS<3, 3>> {
    cell_value value;
    cell_value previous_value;
    cell_value trial_value;
    // Only ever cleared.
    bool flag = false;
};

template <class Address>
struct operant_output_cell_with_echolines_ct;
template <>
struct operant_output_cell_with_echolines_ct<pipelines::CS<3, 2>> {
    additive_cell_to_be_predicted_ct<pipelines::CS<3, 4>> predicted_cell;
    converging_cell_to_be_predicted_ct<pipelines::CS<3, 3>> converging_cell;
    input_classifier<pipelines::CS<3, 5>> classifier;
    // Position in the list; -1 until a numbered resize writes it.
    std::int32_t index = -1;
    cell_value operant_value;
    operant_input_energy_levels_struct energy_levels;

    operant_output_cell_with_echolines_ct() = default;
    operant_output_cell_with_echolines_ct(const operant_output_cell_with_echolines_ct& other);
    operant_output_cell_with_echolines_ct(operant_output_cell_with_echolines_ct&&) noexcept = default;
    operant_output_cell_with_echolines_ct& operator=(const operant_output_cell_with_echolines_ct& other);
    operant_output_cell_with_echolines_ct& operator=(operant_output_cell_with_echolines_ct&&) noexcept = default;
    ~operant_output_cell_with_echolines_ct() = default;
};

using output_element = operant_output_cell_with_echolines_ct<pipelines::CS<3, 2>>;

// The append: every pair empty, both flags cleared, the 4 class centres, the
// echo-line block, the energy levels constructed. Whatever the slot held is
// not released; the index stays.
void emplace_output_element(output_element& e);
// Releases the energy levels, then the echo-line block.
void release_output_element(output_element& e) noexcept;
// The store of a single pair: the pair that the holder refers to becomes the
// converging cell's trial value, then the operant value; nothing else is
// written. The holder and its pair must be valid.
void store_trial_pair(output_element& e, const cell_value* const* holder) noexcept;
// End of step: the value (or its prediction) and the predicted value (or the
// commanded one) become the previous values and are emptied, the learning
// states start empty, the block's state none.
void end_of_step(output_element& e) noexcept;

}  // namespace ai

namespace linked_list {

template <>
struct list_traits<ai::output_element> : list_traits_base<ai::output_element, layouts::operant_output_cell_3_2> {
    static void emplace_in_slot(ai::output_element* slot) { ai::emplace_output_element(*slot); }
    static void release_element(ai::output_element* slot) noexcept { ai::release_output_element(*slot); }
};

}  // namespace linked_list
