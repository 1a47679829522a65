// Persisted forms of the delay blocks of pipelines 1 and 13
// (net/delay_elements.h), p = 1 or 13:
//
//   T_PB<operants_delay_echoline_class<CS<p,6>>>
//       delay_echoline_class__PW<CS<p,6,1,1>> (empty); the ring
//       T_PB<delay_echoline_innercell_a<CS<p,7>>>; the delay line
//       T_PB<operants_echoline_outputcell_a<CS<p,9>>> (ring first, as the
//       file has it; the block holds the line first)
//   T_PB<delay_echoline_innercell_a<..>>      delay_echoline_innercell_a__PW
//                                             (the ring's list); its position
//   T_PB<operants_echoline_outputcell_a<..>>  delay_echoline_outputcell_a__PW
//                                             <CS<p,9,1,1>> (the line's list)
//   delay element elem_with_index_pct<CS<p,10>> (tracked)
//       operants_echoline_outputcell<CS<p,10,1,1>>; index
//   operants_echoline_outputcell<CS<p,10,1,1>>
//       operants_echoline_outputcell__PW (cell_to_be_predicted__PW<CS<p,10,
//       2,2>>, empty; claimed); T_PB of the additive cells of levels 11 to 14
//   T_PB<additive_cell_to_be_predicted_ct<..>> its __PW layer; prediction;
//                                             both learning states
//   additive_cell_to_be_predicted_ct__PW      levels 11-13: general_echoline_
//                                             outputcell__PW<CS<p,l,1,1>>;
//                                             level 14: cell_with_assoc_cell_
//                                             ptr__PW<CS<p,14,1,1>> (over
//                                             general_echoline_outputcell__PW
//                                             <CS<p,14,2,2>>), then the
//                                             pointer list
//   ptr_to_oper_assoc_cell_a<CS<p,15>>        its owner list: items, then the
//                                             owning element (owner_list_
//                                             forms.h)
//   ptr_to_oper_assoc_cell_base1<CS<p,16>>    nothing (the second pass writes
//                                             the item's bucket)
//   general_echoline_innercell<CS<p,8>>       its value pair (also the ring
//                                             cells of pipelines 2 and 3)
//
// The owning element of a pointer list is a reference to a level-2 element
// that the file holds already: the element being written, or one before it.
#pragma once

#include <cstdint>
#include <type_traits>

#include "net/delay_elements.h"
#include "net/echo_cells.h"
#include "persistence/layer.h"
#include "persistence/list_forms.h"
#include "persistence/owner_list_forms.h"
#include "persistence/prediction_forms.h"

namespace persistence {

// An empty __PW layer at the places of the list given.
template <class Address>
struct delay_echoline_class__PW;
template <int P, int L>
struct delay_echoline_class__PW<CS<P, L, 1, 1>> : empty_form {
    static_assert((ai::delay_pipeline(P) && L == 6) || ai::echo_place(P, L, 0), "no echo-line block at this place");
};

template <class Address>
struct cell_to_be_predicted__PW;
template <int P>
struct cell_to_be_predicted__PW<CS<P, 10, 2, 2>> : empty_form {
    static_assert(ai::delay_pipeline(P), "no delay element at this place");
};

template <class Address>
struct delay_echoline_innercell_a__PW;
template <int P, int L>
struct delay_echoline_innercell_a__PW<CS<P, L>> {
    using data = ai::delay_echoline_innercell_a<CS<P, L>>;
    template <class Archive>
    static void members(Archive& ar, data& ring) {
        ar & list_head(ring);
    }
};

template <int P, int L>
struct class_form<ai::delay_echoline_innercell_a<CS<P, L>>> {
    using data = ai::delay_echoline_innercell_a<CS<P, L>>;
    template <class Archive>
    static void members(Archive& ar, data& ring) {
        embed<delay_echoline_innercell_a__PW<CS<P, L>>>(ar, ring);
        ar & ring.position;
    }
};

// The list layer of a line: the delay line of pipelines 1 and 13 (depth 1 of
// level 9), an output line (depth 0) and the operant line (depth 1) of the
// echo-line blocks of pipelines 2 and 3.
template <int P, int L, int C, int D>
using outputcell_line_t = std::conditional_t<
    ai::delay_pipeline(P), ai::operants_echoline_outputcell_a<CS<P, L>>,
    std::conditional_t<C == 0, ai::delay_echoline_outputcell_a<CS<P, L>>, ai::delay_echoline_operant_outputcell_a<CS<P, L>>>>;

template <class Address>
struct delay_echoline_outputcell_a__PW;
template <int P, int L, int C, int D>
struct delay_echoline_outputcell_a__PW<CS<P, L, C, D>> {
    static_assert((ai::delay_pipeline(P) && L == 9 && C == 1 && D == 1) ||
                      (ai::echo_place(P, L, 4) && C == 0 && D == 0) || (ai::echo_place(P, L, 6) && C == 1 && D == 1),
                  "no line layer at this place");
    using data = outputcell_line_t<P, L, C, D>;
    template <class Archive>
    static void members(Archive& ar, data& line) {
        ar & list_head(line);
    }
};

template <int P>
struct class_form<ai::operants_echoline_outputcell_a<CS<P, 9>>> {
    using data = ai::operants_echoline_outputcell_a<CS<P, 9>>;
    template <class Archive>
    static void members(Archive& ar, data& line) {
        embed<delay_echoline_outputcell_a__PW<CS<P, 9, 1, 1>>>(ar, line);
    }
};

template <int P>
struct class_form<ai::operants_delay_echoline_class<CS<P, 6>>> {
    using data = ai::operants_delay_echoline_class<CS<P, 6>>;
    template <class Archive>
    static void members(Archive& ar, data& block) {
        embed<delay_echoline_class__PW<CS<P, 6, 1, 1>>>(ar);
        embed<T_PB<ai::delay_echoline_innercell_a<CS<P, 7>>>>(ar, block.ring);
        embed<T_PB<ai::operants_echoline_outputcell_a<CS<P, 9>>>>(ar, block.delay_lines);
    }
};

template <class Address>
struct cell_with_assoc_cell_ptr__PW;
template <int P>
struct cell_with_assoc_cell_ptr__PW<CS<P, 14, 1, 1>> {
    using data = ai::cell_value;
    template <class Archive>
    static void members(Archive& ar, data& value) {
        embed<general_echoline_outputcell__PW<CS<P, 14, 2, 2>>>(ar, value);
    }
};

template <class Address>
struct additive_cell_to_be_predicted_ct__PW;
template <int P, int L>
struct additive_cell_to_be_predicted_ct__PW<CS<P, L>> {
    static_assert(ai::delay_pipeline(P) && L >= 11 && L <= 14, "no additive cell layer at this place");
    using data = ai::additive_cell_to_be_predicted_ct<CS<P, L>>;
    template <class Archive>
    static void members(Archive& ar, data& cell) {
        if constexpr (L < 14) {
            embed<general_echoline_outputcell__PW<CS<P, L, 1, 1>>>(ar, cell.value);
        } else {
            embed<cell_with_assoc_cell_ptr__PW<CS<P, 14, 1, 1>>>(ar, cell.value);
            ar & cell.assoc_cells;
        }
    }
};

template <int P, int L>
struct class_form<ai::additive_cell_to_be_predicted_ct<CS<P, L>>> {
    using data = ai::additive_cell_to_be_predicted_ct<CS<P, L>>;
    template <class Archive>
    static void members(Archive& ar, data& cell) {
        embed<additive_cell_to_be_predicted_ct__PW<CS<P, L>>>(ar, cell);
        ar & cell.prediction;
        ar & cell.l_prediction_0;
        ar & cell.l_prediction_1;
    }
};

template <class Address>
struct operants_echoline_outputcell__PW;
template <int P>
struct operants_echoline_outputcell__PW<CS<P, 10, 1, 1>> {
    using data = ai::operants_echoline_outputcell<CS<P, 10, 1, 1>>;
    template <class Archive>
    static void members(Archive& ar, data& cells) {
        embed<cell_to_be_predicted__PW<CS<P, 10, 2, 2>>>(ar);
        ar & cells.flag;
    }
};

}  // namespace persistence

namespace boost::serialization {

template <class Archive, int P, int L>
void serialize(Archive& ar, ai::general_echoline_innercell<pipelines::CS<P, L>>& cell, const unsigned int) {
    persistence::clear_pool_request();
    ar & cell.value;
}

template <class Archive, int P>
void serialize(Archive&, ai::ptr_to_oper_assoc_cell_base1<pipelines::CS<P, 16>>&, const unsigned int) {
    persistence::clear_pool_request();
}

template <class Archive, int P>
void serialize(Archive& ar, ai::ptr_to_oper_assoc_cell_a<pipelines::CS<P, 15>>& list, const unsigned int) {
    persistence::clear_pool_request();
    persistence::owner_list_form(ar, list);
}

template <class Archive, int P>
void serialize(Archive& ar, ai::operants_echoline_outputcell<pipelines::CS<P, 10, 1, 1>>& cells, const unsigned int) {
    using persistence::CS;
    using persistence::T_PB;
    persistence::clear_pool_request();
    persistence::embed<persistence::operants_echoline_outputcell__PW<CS<P, 10, 1, 1>>>(ar, cells);
    persistence::embed<T_PB<ai::additive_cell_to_be_predicted_ct<CS<P, 11>>>>(ar, cells.cell_11);
    persistence::embed<T_PB<ai::additive_cell_to_be_predicted_ct<CS<P, 12>>>>(ar, cells.cell_12);
    persistence::embed<T_PB<ai::additive_cell_to_be_predicted_ct<CS<P, 13>>>>(ar, cells.cell_13);
    persistence::embed<T_PB<ai::additive_cell_to_be_predicted_ct<CS<P, 14>>>>(ar, cells.cell_14);
}

template <class Archive, int P>
void serialize(Archive& ar, pipelines::elem_with_index_pct<pipelines::CS<P, 10>>& element, const unsigned int) {
    persistence::clear_pool_request();
    ar & static_cast<ai::operants_echoline_outputcell<pipelines::CS<P, 10, 1, 1>>&>(element);
    ar & element.index;
}

template <int P, int L>
struct tracking_level<ai::general_echoline_innercell<pipelines::CS<P, L>>> : persistence::untracked {};
template <int P>
struct tracking_level<ai::ptr_to_oper_assoc_cell_base1<pipelines::CS<P, 16>>> : persistence::untracked {};
template <int P>
struct tracking_level<ai::ptr_to_oper_assoc_cell_a<pipelines::CS<P, 15>>> : persistence::untracked {};
template <int P>
struct tracking_level<ai::operants_echoline_outputcell<pipelines::CS<P, 10, 1, 1>>> : persistence::untracked {};
template <int P>
struct tracking_level<pipelines::elem_with_index_pct<pipelines::CS<P, 10>>> : persistence::tracked {};

}  // namespace boost::serialization
