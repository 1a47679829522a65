// The value cells of the network and the prediction records of its additive
// cells: ai::base_cell_ct (one pair), ai::cell_with_value_diff_calc_ct (a pair
// and the previous one), ai::prediction_state_struct_templ (the prediction
// pair) and ai::l_prediction_state_struct_templ (a learning state), with the
// construction and end-of-step rules that every additive cell shares.
//
// Members are declared in the order the cells hold them. A default
// constructed record is empty: pairs {0.0, FLT_MIN}, floats 0.0.
#pragma once

#include <cfloat>

#include "containers/cell_value.h"
#include "containers/settings.h"
#include "net/cell_address.h"

namespace ai {

// Empty base of the prediction records.
struct void_class_with_copy_constructor {};

// The prediction of a cell: one pair, used as a pair (the passes add into it).
template <class T>
struct prediction_state_struct_templ : void_class_with_copy_constructor, T {
    constexpr prediction_state_struct_templ() = default;
    constexpr prediction_state_struct_templ(const T& v) noexcept : T(v) {}
    prediction_state_struct_templ& operator=(const T& v) noexcept {
        T::operator=(v);
        return *this;
    }
};

// A learning state of an additive cell: the activation sum, the estimate and
// the term count. K tells the two states of a cell apart.
template <class T, int K>
struct l_prediction_state_struct_templ : void_class_with_copy_constructor {
    float scalar_a = 0.0f;
    T value{};
    float scalar_b = 0.0f;
};

static_assert(sizeof(prediction_state_struct_templ<cell_value>) == sizeof(cell_value));

template <class Address>
struct base_cell_ct;
template <int P>
struct base_cell_ct<pipelines::CS<P, 3>> {
    static_assert(delay_pipeline(P), "no base cell at this place");
    cell_value value;
};

// A value and the previous step's value.
template <class Address>
struct cell_with_value_diff_calc_ct;
template <int P, int L>
struct cell_with_value_diff_calc_ct<pipelines::CS<P, L>> {
    static_assert((P == 1 && L == 5) || (P == 13 && (L == 4 || L == 5)), "no difference cell at this place");
    cell_value value;
    cell_value previous_value;
};

// Constructors and resets store 0.0 into the first learning state's term
// count only when switch a is set or switch b is clear.
inline void zero_slot_store(float& term_count) noexcept {
    if (zero_slot_switch_a || !zero_slot_switch_b) term_count = 0.0f;
}

// The prediction and both learning states of an additive cell as its
// constructors leave them; the second state's term count is not written.
template <class Cell>
void construct_prediction_states(Cell& c) noexcept {
    c.prediction = cell_value{};
    c.l_prediction_0.scalar_a = 0.0f;
    c.l_prediction_0.value = cell_value{};
    zero_slot_store(c.l_prediction_0.scalar_b);
    c.l_prediction_1.scalar_a = 0.0f;
    c.l_prediction_1.value = cell_value{};
}

// End of step: a value without weight falls back to the prediction; then the
// prediction and the learning states start empty again.
template <class Cell>
void settle_additive_cell(Cell& c) noexcept {
    if (!(c.value.weight > FLT_MIN)) c.value = c.prediction;
    construct_prediction_states(c);
}

}  // namespace ai
