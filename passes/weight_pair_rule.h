// The learning rule of an output classifier's node sets: learning_sample
// builds what one node learns from its target delay element (the observed
// value of cell_11 and one of its learning states), update_som_pairs moves
// the nodes of one node set towards their samples.
//
// Two forms: form 0 moves a node's value towards the sample at
// learning_rate squared and grows its weight by sample weight x activation x
// learning_rate (value_rate_update); form 1 adds the scaled sample to the
// node (value_rate_merge). Node set 0 learns by form 0 and node set 1 by form
// 1 with the built-in switches.
//
// Callers guarantee: `activations` holds one float per node; the target's
// learning states were gathered earlier in the same learning step. Only
// nodes with an activation above 0.0 learn. A node whose sample would divide
// by zero or by a non-finite number, or whose new pair would not be finite,
// is left as it was: a target that received no statistics this step teaches
// nothing. Nothing here allocates or locks; the target is only read.
#pragma once

#include <cfloat>
#include <cmath>
#include <optional>

#include "containers/cell_value.h"
#include "containers/settings.h"
#include "net/prediction_cells.h"

namespace ai {

// Form 1 for node set 1 always; for node set 0 only when the second node set
// is off, switch b set and switch a clear.
constexpr int learning_form(int node_set) noexcept {
    if (node_set != 0) return 1;
    return !use_second_som && zero_slot_switch_b && !zero_slot_switch_a ? 1 : 0;
}

inline bool usable_divisor(float d) noexcept { return d != 0.0f && std::isfinite(d); }

// The sample of one node whose pair was p before this update, with
// activation a > 0, from the observed value v and learning state l of its
// target (l0 for form 0, l1 for form 1). Its weight is v's; its weighted sum
// is the residual of v against the state's estimate, normalised by the
// state's activation sum (form 0 with switch a: the node's own share added
// back to the residual and left out of the sum). Empty when a divisor is zero
// or not finite.
template <int K>
std::optional<cell_value> learning_sample(int form, const cell_value& v,
                                          const l_prediction_state_struct_templ<cell_value, K>& l, const cell_value& p,
                                          float a) noexcept {
    const float activation_sum = l.scalar_a;
    const cell_value& estimate = l.value;
    const float term_count = l.scalar_b;
    if (!zero_slot_switch_b && form == 0) {
        if (!usable_divisor(term_count)) return std::nullopt;
        return cell_value{v.get_value() / term_count, v.weight};
    }
    const float residual = value_diff(v, estimate).get_value();
    if (zero_slot_switch_a && form == 0) {
        const float own_weight = a * v.weight + p.weight;
        if (!usable_divisor(own_weight)) return std::nullopt;
        const float others = (activation_sum + 1.0f) - (a * a) / own_weight;
        if (!usable_divisor(others)) return std::nullopt;
        return cell_value{(residual + (a * p.weighted_sum) / own_weight) / others, v.weight};
    }
    if (!usable_divisor(activation_sum)) return std::nullopt;
    return cell_value{residual / activation_sum, v.weight};
}

// Node := the node moved towards sample x by form `form` with activation a,
// unless the result is not finite.
inline void move_node_pair(cell_value& node, int form, const cell_value& x, float a) noexcept {
    const cell_value moved = form == 0 ? value_rate_update(node, x, a) : value_rate_merge(x, node, a);
    if (std::isfinite(moved.weighted_sum) && std::isfinite(moved.weight)) node = moved;
}

// Moves every node n of node set `node_set` (0 or 1) of a classifier whose
// activation is above 0.0 towards its sample from the target delay element,
// node by node in order. Som is a som_classifier, Target a delay element.
template <class Som, class Target>
void update_som_pairs(Som& som, int node_set, const float* activations, const Target& target) noexcept {
    const int form = learning_form(node_set);
    const auto& observed = target.cell_11;
    for (int n = 0; n < Som::N; ++n) {
        const float a = activations[n];
        if (!(a > 0.0f)) continue;
        cell_value& node = som.nodes[n];
        const std::optional<cell_value> x = form == 0
                                                ? learning_sample(0, observed.value, observed.l_prediction_0, node, a)
                                                : learning_sample(1, observed.value, observed.l_prediction_1, node, a);
        if (x) move_node_pair(node, form, *x, a);
    }
}

// The rule on an eight-node set with one sample x given for every node, in
// the form of node set 0.
template <class Som>
void update_weight_pairs8(Som& som, const float* activations, const cell_value& x) noexcept {
    static_assert(Som::N == 8);
    for (int n = 0; n < 8; ++n) {
        const float a = activations[n];
        if (a > 0.0f) move_node_pair(som.nodes[n], learning_form(0), x, a);
    }
}

}  // namespace ai
