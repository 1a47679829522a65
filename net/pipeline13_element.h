// The pipeline-13 element, pipelines::elem_with_index_pct<CS<13,2>>: the
// network's reference signal. It holds a value (base_cell), the reference
// and its previous value (reference_cell), their difference (difference_cell)
// and a delay block whose ring keeps the reference's changes and whose four
// delay elements hold and predict its change over 1, 2, 4 and 8 steps; then
// its position in the list.
//
// Two construction stages as for every element: a new segment
// default-constructs every slot (five empty pairs, empty lists, index -1); an
// append (emplace_pipeline13_element) builds the delay block's working shape
// and leaves the index. Removing it with the destroy flag releases the ring
// and the delay elements.
#pragma once

#include "net/cell_address.h"
#include "net/delay_elements.h"
#include "net/indexed_element.h"
#include "net/prediction_cells.h"

namespace ai {

template <>
struct operant_cell_with_futurelines<pipelines::CS<13, 2, 1, 1>> {
    base_cell_ct<pipelines::CS<13, 3>> base_cell;
    cell_with_value_diff_calc_ct<pipelines::CS<13, 4>> reference_cell;
    cell_with_value_diff_calc_ct<pipelines::CS<13, 5>> difference_cell;
    operants_delay_echoline_class<pipelines::CS<13, 6>> delay_block;
};

using pipeline13_element = pipelines::elem_with_index_pct<pipelines::CS<13, 2>>;

// The append: the five pairs empty, the delay block with four numbered delay
// elements and a ring of 33 empty pairs at position -1. Whatever the slot
// held is not released; the index stays.
void emplace_pipeline13_element(pipeline13_element& e);
// Releases the ring, then the delay elements.
void release_pipeline13_element(pipeline13_element& e) noexcept;
// End of step: the value emptied, reference and difference moved to their
// previous values and emptied, every delay element settled.
void end_of_step(pipeline13_element& e) noexcept;

}  // namespace ai

namespace linked_list {

template <>
struct list_traits<ai::pipeline13_element>
    : indexed_element_traits<ai::pipeline13_element, layouts::elem_with_index_13_2> {
    static void emplace_in_slot(ai::pipeline13_element* slot) { ai::emplace_pipeline13_element(*slot); }
    static void release_element(ai::pipeline13_element* slot) noexcept { ai::release_pipeline13_element(*slot); }
};

}  // namespace linked_list
