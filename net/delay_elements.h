// Delay elements and the delay block that holds them, for the input elements
// (pipeline 1) and the pipeline-13 element.
//
// A delay element, pipelines::elem_with_index_pct<CS<p,10>>, is one horizon k
// of a delay block (k = 0..3, its index): the change of a signal over 2^k
// steps in cell_11 and the predictions of that change in cell_11 to cell_13.
// cell_14 also holds a list of pointers to classifier buckets and the element
// that owns the list; nothing at run time fills either. A delay block,
// ai::operants_delay_echoline_class<CS<p,6>>, holds four delay elements and a
// ring of 33 past changes.
//
// `index` belongs to the slot (indexed_element.h). Destroying an element
// releases nothing: its pointer list goes with the release step that a
// removal with the destroy flag runs.
#pragma once

#include <cfloat>
#include <cstdint>
#include <utility>

#include "containers/list_layouts.h"
#include "containers/segmented_list.h"
#include "net/cell_address.h"
#include "net/cell_list.h"
#include "net/echo_cells.h"
#include "net/indexed_element.h"
#include "net/prediction_cells.h"

namespace ai {

// One pointer of a delay element's pointer list: a classifier bucket.
template <class Address>
struct ptr_to_oper_assoc_cell_base1;
template <int P>
struct ptr_to_oper_assoc_cell_base1<pipelines::CS<P, 16>> {
    static_assert(delay_pipeline(P), "no pointer item at this place");
    pipelines::splitter<pipelines::CS<4, 3>>* bucket = nullptr;
};

}  // namespace ai

namespace linked_list {

template <>
struct list_traits<ai::ptr_to_oper_assoc_cell_base1<pipelines::CS<1, 16>>>
    : list_traits_base<ai::ptr_to_oper_assoc_cell_base1<pipelines::CS<1, 16>>, layouts::ptr_to_oper_assoc_cell_1_16> {
    static void emplace_in_slot(ai::ptr_to_oper_assoc_cell_base1<pipelines::CS<1, 16>>*) noexcept {}
};
template <>
struct list_traits<ai::ptr_to_oper_assoc_cell_base1<pipelines::CS<13, 16>>>
    : list_traits_base<ai::ptr_to_oper_assoc_cell_base1<pipelines::CS<13, 16>>, layouts::ptr_to_oper_assoc_cell_13_16> {
    static void emplace_in_slot(ai::ptr_to_oper_assoc_cell_base1<pipelines::CS<13, 16>>*) noexcept {}
};

}  // namespace linked_list

namespace ai {

// The pointer list of a delay element; its container() is the level-2
// element that owns it (null from every constructor).
template <class Address>
struct ptr_to_oper_assoc_cell_a;
template <int P>
struct ptr_to_oper_assoc_cell_a<pipelines::CS<P, 15>>
    : cell_list<linked_list::segmented_linked_list_customsize__with_container_obj_ptr__base2<
          ptr_to_oper_assoc_cell_base1<pipelines::CS<P, 16>>, pipelines::elem_with_index_pct<pipelines::CS<P, 2>>>> {
    static_assert(delay_pipeline(P), "no pointer list at this place");
};

// The additive cells of a delay element: cell_11 to cell_13 ...
template <class Address>
struct additive_cell_to_be_predicted_ct;
template <int P, int L>
struct additive_cell_to_be_predicted_ct<pipelines::CS<P, L>> {
    static_assert((P == 1 || P == 13) && L >= 11 && L <= 13, "no additive cell of this shape at this place");
    cell_value value;
    prediction_state_struct_templ<cell_value> prediction;
    l_prediction_state_struct_templ<cell_value, 0> l_prediction_0;
    l_prediction_state_struct_templ<cell_value, 1> l_prediction_1;
};

// ... and cell_14, with the pointer list after its value.
template <int P>
struct additive_cell_to_be_predicted_ct<pipelines::CS<P, 14>> {
    static_assert(P == 1 || P == 13, "no additive cell of this shape at this place");
    cell_value value;
    ptr_to_oper_assoc_cell_a<pipelines::CS<P, 15>> assoc_cells;
    prediction_state_struct_templ<cell_value> prediction;
    l_prediction_state_struct_templ<cell_value, 0> l_prediction_0;
    l_prediction_state_struct_templ<cell_value, 1> l_prediction_1;
};

// The delay element without its index.
template <class Address>
struct operants_echoline_outputcell;
template <int P>
struct operants_echoline_outputcell<pipelines::CS<P, 10, 1, 1>> {
    static_assert(delay_pipeline(P), "no delay element at this place");
    // Set while the element is the target of a classifier the current learn
    // pass has updated.
    bool flag = false;
    additive_cell_to_be_predicted_ct<pipelines::CS<P, 11>> cell_11;
    additive_cell_to_be_predicted_ct<pipelines::CS<P, 12>> cell_12;
    additive_cell_to_be_predicted_ct<pipelines::CS<P, 13>> cell_13;
    additive_cell_to_be_predicted_ct<pipelines::CS<P, 14>> cell_14;
};

}  // namespace ai

namespace pipelines {

template <int P>
struct elem_with_index_pct<CS<P, 10>> : indexed_cells<ai::operants_echoline_outputcell<CS<P, 10, 1, 1>>> {
    static_assert(ai::delay_pipeline(P), "no delay element at this place");
};

}  // namespace pipelines

namespace ai {

template <int P>
using delay_element = pipelines::elem_with_index_pct<pipelines::CS<P, 10>>;

// cell_14's value empty, its pointer list constructed empty (what the header
// held is not released) with no owner.
template <int P>
void delay_record_ctor(additive_cell_to_be_predicted_ct<pipelines::CS<P, 14>>& cell) noexcept {
    cell.value = cell_value{};
    cell.assoc_cells.construct();
    cell.assoc_cells.set_container(nullptr);
}

// What an append builds: the flag cleared, then each cell's value (with
// cell_14's pointer list), prediction and learning states as the segment
// constructor leaves them. The index is the slot's.
template <int P>
void emplace_delay_element(delay_element<P>& d) noexcept {
    d.flag = false;
    d.cell_11.value = cell_value{};
    construct_prediction_states(d.cell_11);
    d.cell_12.value = cell_value{};
    construct_prediction_states(d.cell_12);
    d.cell_13.value = cell_value{};
    construct_prediction_states(d.cell_13);
    delay_record_ctor<P>(d.cell_14);
    construct_prediction_states(d.cell_14);
}

template <int P>
void release_delay_element(delay_element<P>& d) noexcept {
    d.cell_14.assoc_cells.clear();
}

// End of step: the flag cleared; every cell keeps a value that has weight,
// else takes its prediction, and starts with empty predictions.
template <int P>
void end_of_step(delay_element<P>& d) noexcept {
    d.flag = false;
    settle_additive_cell(d.cell_11);
    settle_additive_cell(d.cell_12);
    settle_additive_cell(d.cell_13);
    settle_additive_cell(d.cell_14);
}

// The four values := empty; predictions and learning states stay.
template <int P>
void clear_delay_values(delay_element<P>& d) noexcept {
    d.cell_11.value = cell_value{};
    d.cell_12.value = cell_value{};
    d.cell_13.value = cell_value{};
    d.cell_14.value = cell_value{};
}

}  // namespace ai

namespace linked_list {

template <int P, segment_layout Layout>
struct delay_element_traits : indexed_element_traits<ai::delay_element<P>, Layout> {
    static void emplace_in_slot(ai::delay_element<P>* slot) noexcept { ai::emplace_delay_element<P>(*slot); }
    static void release_element(ai::delay_element<P>* slot) noexcept { ai::release_delay_element<P>(*slot); }
};

template <>
struct list_traits<ai::delay_element<1>> : delay_element_traits<1, layouts::elem_with_index_1_10> {};
template <>
struct list_traits<ai::delay_element<13>> : delay_element_traits<13, layouts::elem_with_index_13_10> {};

}  // namespace linked_list

namespace ai {

// The delay lines of a delay block: its four delay elements.
template <class Address>
struct operants_echoline_outputcell_a;
template <int P>
struct operants_echoline_outputcell_a<pipelines::CS<P, 9>>
    : cell_list<linked_list::segmented_linked_list_customsize<delay_element<P>>> {
    static_assert(delay_pipeline(P), "no delay line at this place");
};

template <class Address>
struct operants_delay_echoline_class;
template <int P>
struct operants_delay_echoline_class<pipelines::CS<P, 6>> {
    static_assert(delay_pipeline(P), "no delay block at this place");
    operants_echoline_outputcell_a<pipelines::CS<P, 9>> delay_lines;
    delay_echoline_innercell_a<pipelines::CS<P, 7>> ring;
};

// The working shape of a delay block: the ring constructed at position -1,
// four delay elements numbered 0 to 3, then 33 empty ring cells. For a block
// being constructed: what the headers held is not released.
template <int P>
void delay_block_ctor(operants_delay_echoline_class<pipelines::CS<P, 6>>& block) {
    construct_ring(block.ring);
    block.delay_lines.construct();
    linked_list::resize_numbered(block.delay_lines, 4);
    block.ring.resize(33);
}

// Releases the ring, then the delay elements with their pointer lists.
template <int P>
void delay_block_dtor(operants_delay_echoline_class<pipelines::CS<P, 6>>& block) noexcept {
    block.ring.clear();
    block.delay_lines.clear();
}

// End of step of every delay element; the ring is not touched.
template <int P>
void end_of_step(operants_delay_echoline_class<pipelines::CS<P, 6>>& block) noexcept {
    for_each_element(block.delay_lines, [](delay_element<P>& d) { end_of_step(d); });
}

}  // namespace ai
