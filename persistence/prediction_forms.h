// Persisted forms of the value cells and of the prediction records of the
// additive cells (net/prediction_cells.h), and the __PW layers that hold a
// cell's value pair or echo record:
//
//   void_class_with_copy_constructor          nothing
//   prediction_state_struct_templ<cell_value> void_class_with_copy_constructor;
//                                             the pair
//   l_prediction_state_struct_templ<..., K>   void_class_with_copy_constructor;
//                                             estimate (the pair); activation
//                                             sum; term count
//   T_PB<base_cell_ct<CS<p,3>>>               the value
//   T_PB<cell_with_value_diff_calc_ct<..>>    cell_with_value_diff_calc_ct__PW
//                                             (the value); the previous value
//   cell_with_value_diff_calc_ct__PW          a value pair
//   general_echoline_outputcell__PW           an echo record (a pair in
//                                             pipelines 1 and 13, 8 or 4
//                                             floats in pipelines 2 and 3)
//
// All untracked. The learning state holds its fields in another order than
// the file: activation sum, estimate, term count.
#pragma once

#include <type_traits>

#include "net/cell_address.h"
#include "net/prediction_cells.h"
#include "persistence/layer.h"
#include "persistence/value_forms.h"

namespace persistence {

template <class Address>
struct cell_with_value_diff_calc_ct__PW;
template <int P, int L, int C, int D>
struct cell_with_value_diff_calc_ct__PW<CS<P, L, C, D>> {
    static_assert((C == 0 && D == 0 && ((P == 1 && L == 5) || (P == 13 && (L == 4 || L == 5)))) ||
                      (P == 2 && L == 2 && C == 2 && D == 2) || (P == 3 && L == 3 && C == 1 && D == 0) ||
                      (P == 3 && L == 4 && C == 2 && D == 1),
                  "no value layer at this place");
    using data = ai::cell_value;
    template <class Archive>
    static void members(Archive& ar, data& value) {
        ar & value;
    }
};

// The places of the line cells' value layers: the additive cells of the delay
// elements (depth 1 at levels 11 to 13, depth 2 at level 14), the line cells
// of pipelines 2 and 3, and the bottom of their operant output line cells.
constexpr bool outputcell_layer_place(int p, int l, int c, int d) noexcept {
    if (ai::delay_pipeline(p)) return (l >= 11 && l <= 13 && c == 1 && d == 1) || (l == 14 && c == 2 && d == 2);
    if (c == 0 && d == 0) return ai::echo_place(p, l, 5) || ai::echo_place(p, l, 7);
    return ai::echo_place(p, l, 9) && c == 4 && d == 4;
}

template <class Address>
struct general_echoline_outputcell__PW;
template <int P, int L, int C, int D>
struct general_echoline_outputcell__PW<CS<P, L, C, D>> {
    static_assert(outputcell_layer_place(P, L, C, D), "no line cell layer at this place");
    using data = ai::echo_record_t<ai::delay_pipeline(P) ? 1 : P>;
    template <class Archive>
    static void members(Archive& ar, data& record) {
        ar & record;
    }
};

template <int P>
struct class_form<ai::base_cell_ct<CS<P, 3>>> {
    using data = ai::base_cell_ct<CS<P, 3>>;
    template <class Archive>
    static void members(Archive& ar, data& cell) {
        ar & cell.value;
    }
};

template <int P, int L>
struct class_form<ai::cell_with_value_diff_calc_ct<CS<P, L>>> {
    using data = ai::cell_with_value_diff_calc_ct<CS<P, L>>;
    template <class Archive>
    static void members(Archive& ar, data& cell) {
        embed<cell_with_value_diff_calc_ct__PW<CS<P, L>>>(ar, cell.value);
        ar & cell.previous_value;
    }
};

}  // namespace persistence

namespace boost::serialization {

template <class Archive>
void serialize(Archive&, ai::void_class_with_copy_constructor&, const unsigned int) {
    persistence::clear_pool_request();
}

template <class Archive>
void serialize(Archive& ar, ai::prediction_state_struct_templ<ai::cell_value>& prediction, const unsigned int) {
    persistence::clear_pool_request();
    ar & static_cast<ai::void_class_with_copy_constructor&>(prediction);
    ar & static_cast<ai::cell_value&>(prediction);
}

template <class Archive, int K>
void serialize(Archive& ar, ai::l_prediction_state_struct_templ<ai::cell_value, K>& state, const unsigned int) {
    persistence::clear_pool_request();
    ar & static_cast<ai::void_class_with_copy_constructor&>(state);
    ar & state.value;
    ar & state.scalar_a;
    ar & state.scalar_b;
}

template <int K>
struct tracking_level<ai::l_prediction_state_struct_templ<ai::cell_value, K>> : persistence::untracked {};

}  // namespace boost::serialization

PERSISTENCE_TRACKING(ai::void_class_with_copy_constructor, untracked)
PERSISTENCE_TRACKING(ai::prediction_state_struct_templ<ai::cell_value>, untracked)
