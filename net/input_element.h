// The input element, pipelines::elem_with_index_pct<CS<1,2>>: one input of
// the network with everything the network learns about it. It holds an extra
// value (base_cell), the pipeline-2 cell ai::simulated_annealable_input
// (input_cell: the value, its 8-node classifier with the echo-line block, the
// trial value and the energy levels of the search), a difference cell and a
// delay block, then its position in the list.
//
// Two construction stages: a new segment default-constructs every slot
// (empty pairs, empty lists, index -1); an append (emplace_input_element,
// through the list binding) gives the element its working shape, with its
// nested lists grown and without touching the index. Removing the element
// with the destroy flag releases its nested lists (release_input_element).
// Copies duplicate the nested lists and rebuild the energy levels; an
// assignment keeps the destination's index.
#pragma once

#include <cstdint>

#include "containers/energy_records.h"
#include "net/cell_address.h"
#include "net/delay_elements.h"
#include "net/echoline_block.h"
#include "net/energy_levels_copy.h"
#include "net/indexed_element.h"
#include "net/prediction_cells.h"

namespace ai {

template <class Address>
struct simulated_annealable_input;
template <>
struct simulated_annealable_input<pipelines::CS<2, 2>> {
    cell_value value;
    cell_value previous_value;
    input_classifier<pipelines::CS<2, 3>> classifier;
    cell_value trial_value;
    operant_input_energy_levels_struct energy_levels;

    simulated_annealable_input() = default;
    simulated_annealable_input(const simulated_annealable_input& other);
    simulated_annealable_input(simulated_annealable_input&&) noexcept = default;
    simulated_annealable_input& operator=(const simulated_annealable_input& other);
    simulated_annealable_input& operator=(simulated_annealable_input&&) noexcept = default;
    ~simulated_annealable_input() = default;
};

template <class Address>
struct operant_cell_with_futurelines;
template <>
struct operant_cell_with_futurelines<pipelines::CS<1, 2, 1, 1>> {
    base_cell_ct<pipelines::CS<1, 3>> base_cell;
    simulated_annealable_input<pipelines::CS<2, 2>> input_cell;
    cell_with_value_diff_calc_ct<pipelines::CS<1, 5>> diff_cell;
    operants_delay_echoline_class<pipelines::CS<1, 6>> delay_block;
};

}  // namespace ai

namespace ai {

using input_element = pipelines::elem_with_index_pct<pipelines::CS<1, 2>>;

// The append of an input element: the pairs empty, the 8 class centres, the
// echo-line block, the energy levels constructed, the delay block with four
// numbered delay elements and a ring of 33. Whatever the slot held is not
// released; the index stays.
void emplace_input_element(input_element& e);
// Releases, in order: the energy levels, the echo-line block, the delay ring,
// the delay elements.
void release_input_element(input_element& e) noexcept;
// End of step: the current values become the previous ones and are emptied,
// the block's state none, every delay element settled.
void end_of_step(input_element& e) noexcept;

}  // namespace ai

namespace linked_list {

template <>
struct list_traits<ai::input_element> : indexed_element_traits<ai::input_element, layouts::elem_with_index_1_2> {
    static void emplace_in_slot(ai::input_element* slot) { ai::emplace_input_element(*slot); }
    static void release_element(ai::input_element* slot) noexcept { ai::release_input_element(*slot); }
};

}  // namespace linked_list
