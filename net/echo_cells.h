// The cells of the rings and echo lines and the lists that hold them:
// ai::general_echoline_innercell (a ring cell), ai::general_echoline_outputcell
// (a line cell), ai::operant_echoline_outputcell (a cell of an operant output
// line, with its association line and index), the rings
// ai::delay_echoline_innercell_a (cells and a position) and the lines
// ai::delay_echoline_outputcell_a and ai::delay_echoline_operant_outputcell_a;
// the association line pipelines::splitter of the operant output line cells
// (ai::drop_signals sinks in pipeline 2, two classifier lists in pipeline 3).
//
// A cell holds one echo record (echo_record_t): a pair in pipelines 1 and 13,
// 8 floats in pipeline 2, 4 floats in pipeline 3. Appending a cell empties its
// record; an operant output line cell keeps its index, and in pipeline 3 gets
// two empty classifier lists. A ring's position is -1 until the first push.
#pragma once

#include <cstdint>
#include <type_traits>

#include "containers/list_layouts.h"
#include "containers/segmented_list.h"
#include "net/cell_address.h"
#include "net/cell_list.h"
#include "net/classifiers.h"

namespace ai {

template <class Address>
struct general_echoline_innercell;
template <int P, int L>
struct general_echoline_innercell<pipelines::CS<P, L>> {
    static_assert((delay_pipeline(P) && L == 8) || echo_place(P, L, 2), "no ring cell at this place");
    echo_record_t<P> value{};
};

template <class Address>
struct general_echoline_outputcell;
template <int P, int L>
struct general_echoline_outputcell<pipelines::CS<P, L>> {
    static_assert(echo_place(P, L, 5) || echo_place(P, L, 7), "no line cell at this place");
    echo_record_t<P> value{};
};

// A sink that discards what reaches it.
template <class Address>
struct drop_signals;
template <int P>
struct drop_signals<pipelines::CS<P, 1>> {
    static_assert(P == 9 || P == 10, "no sink at this place");
};

}  // namespace ai

namespace pipelines {

// The association line of a pipeline-2 operant output line cell: both sides
// discarded.
template <>
struct splitter<CS<2, 14>> {
    ai::drop_signals<CS<9, 1>> operants;
    ai::drop_signals<CS<10, 1>> inputs;
};

// The association line of a pipeline-3 operant output line cell: the
// classifiers predicting the pipeline-13 element, then those predicting the
// input elements.
template <>
struct splitter<CS<3, 16>> {
    ai::operant_assoc_cell_a<CS<5, 2>> operants;
    ai::operant_assoc_cell_a<CS<6, 2>> inputs;
};

}  // namespace pipelines

namespace ai {

template <class Address>
struct operant_echoline_outputcell;
template <int P, int L>
struct operant_echoline_outputcell<pipelines::CS<P, L>> {
    static_assert(echo_place(P, L, 9), "no operant output line cell at this place");
    echo_record_t<P> value{};
    pipelines::splitter<pipelines::CS<P, L + 1>> assoc_line;
    // Position in its line; -1 until a numbered resize writes it.
    std::int32_t index = -1;
};

// Releases both classifier lists of a pipeline-3 operant output line cell.
inline void release_assoc_line(pipelines::splitter<pipelines::CS<3, 16>>& line) noexcept {
    line.operants.clear();
    line.inputs.clear();
}

}  // namespace ai

namespace linked_list {

// Cells whose append empties their record.
template <class T, segment_layout Layout>
struct echo_record_traits : list_traits_base<T, Layout> {
    static void emplace_in_slot(T* slot) noexcept { slot->value = {}; }
};

template <>
struct list_traits<ai::general_echoline_innercell<pipelines::CS<1, 8>>>
    : echo_record_traits<ai::general_echoline_innercell<pipelines::CS<1, 8>>, layouts::echoline_innercell_1_8> {};
template <>
struct list_traits<ai::general_echoline_innercell<pipelines::CS<13, 8>>>
    : echo_record_traits<ai::general_echoline_innercell<pipelines::CS<13, 8>>, layouts::echoline_innercell_13_8> {};
template <>
struct list_traits<ai::general_echoline_innercell<pipelines::CS<2, 6>>>
    : echo_record_traits<ai::general_echoline_innercell<pipelines::CS<2, 6>>, layouts::echoline_innercell_2_6> {};
template <>
struct list_traits<ai::general_echoline_innercell<pipelines::CS<3, 8>>>
    : echo_record_traits<ai::general_echoline_innercell<pipelines::CS<3, 8>>, layouts::echoline_innercell_3_8> {};
template <>
struct list_traits<ai::general_echoline_outputcell<pipelines::CS<2, 9>>>
    : echo_record_traits<ai::general_echoline_outputcell<pipelines::CS<2, 9>>, layouts::echoline_outputcell_2_9> {};
template <>
struct list_traits<ai::general_echoline_outputcell<pipelines::CS<2, 11>>>
    : echo_record_traits<ai::general_echoline_outputcell<pipelines::CS<2, 11>>, layouts::echoline_outputcell_2_11> {};
template <>
struct list_traits<ai::general_echoline_outputcell<pipelines::CS<3, 11>>>
    : echo_record_traits<ai::general_echoline_outputcell<pipelines::CS<3, 11>>, layouts::echoline_outputcell_3_11> {};
template <>
struct list_traits<ai::general_echoline_outputcell<pipelines::CS<3, 13>>>
    : echo_record_traits<ai::general_echoline_outputcell<pipelines::CS<3, 13>>, layouts::echoline_outputcell_3_13> {};

// The pipeline-2 operant output line cell: an append zeroes its record only.
template <>
struct list_traits<ai::operant_echoline_outputcell<pipelines::CS<2, 13>>>
    : echo_record_traits<ai::operant_echoline_outputcell<pipelines::CS<2, 13>>,
                         layouts::operant_echoline_outputcell_2_13> {};

// The pipeline-3 one also holds two classifier lists: an append constructs
// them empty (whatever the slot held is not released), a removal with the
// destroy flag releases them.
template <>
struct list_traits<ai::operant_echoline_outputcell<pipelines::CS<3, 15>>>
    : list_traits_base<ai::operant_echoline_outputcell<pipelines::CS<3, 15>>,
                       layouts::operant_echoline_outputcell_3_15> {
    using T = ai::operant_echoline_outputcell<pipelines::CS<3, 15>>;
    static void emplace_in_slot(T* slot) noexcept {
        slot->value = {};
        slot->assoc_line.operants.construct();
        slot->assoc_line.inputs.construct();
    }
    static void release_element(T* slot) noexcept { ai::release_assoc_line(slot->assoc_line); }
};

}  // namespace linked_list

namespace ai {

// A ring: its cells, then the position of the newest record (-1: none since
// the last reset).
template <class Address>
struct delay_echoline_innercell_a;
template <int P, int L>
struct delay_echoline_innercell_a<pipelines::CS<P, L>>
    : cell_list<linked_list::segmented_linked_list_customsize<general_echoline_innercell<pipelines::CS<P, L + 1>>>> {
    static_assert((delay_pipeline(P) && L == 7) || echo_place(P, L, 1), "no ring at this place");
    std::int32_t position = -1;
};

// An output line (pipelines 2 and 3).
template <class Address>
struct delay_echoline_outputcell_a;
template <int P, int L>
struct delay_echoline_outputcell_a<pipelines::CS<P, L>>
    : cell_list<linked_list::segmented_linked_list_customsize<general_echoline_outputcell<pipelines::CS<P, L + 1>>>> {
    static_assert(echo_place(P, L, 4), "no output line at this place");
};

// The operant line holds plain line cells; the four operant output lines
// hold operant output line cells.
constexpr bool holds_operant_output_cells(int p, int l) noexcept { return (p == 2 && l == 12) || (p == 3 && l == 14); }

template <int P, int L>
using operant_line_cell_t = std::conditional_t<holds_operant_output_cells(P, L),
                                               operant_echoline_outputcell<pipelines::CS<P, L + 1>>,
                                               general_echoline_outputcell<pipelines::CS<P, L + 1>>>;

template <class Address>
struct delay_echoline_operant_outputcell_a;
template <int P, int L>
struct delay_echoline_operant_outputcell_a<pipelines::CS<P, L>>
    : cell_list<linked_list::segmented_linked_list_customsize<operant_line_cell_t<P, L>>> {
    static_assert(echo_place(P, L, 6) || echo_place(P, L, 8), "no operant line at this place");
};

// Every cell's record := empty (0.0 lanes, or the empty pair).
template <class List>
void zero_elements(List& list) noexcept {
    for_each_element(list, [](auto& cell) { cell.value = {}; });
}

// Ring reset: position -1, every cell empty.
template <class Ring>
void reset_ring(Ring& ring) noexcept {
    ring.position = -1;
    zero_elements(ring);
}

// The ring's header constructed, position -1 (no cell released).
template <class Ring>
void construct_ring(Ring& ring) noexcept {
    ring.construct();
    ring.position = -1;
}

}  // namespace ai
