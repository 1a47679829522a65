// How an output classifier predicts: for an activation vector with one float
// per node, it adds its node pairs, weighted by activation and mixing weight,
// into the prediction pair of its target delay element that the pass mode
// selects (pass_mode.h), and in the echo-line mode it also adds its learning
// statistics to the target's level-11 learning states.
//
// Callers guarantee that an activation vector holds the classifier's N floats
// (4 or 32). A classifier without a target is skipped: nothing is written
// through a null target. Only the target's prediction pairs and level-11
// learning states are written; the classifier is only read. No allocation,
// no lock: the step's thread runs this alone.
//
// SecondSom stands for the use_second_som setting; only tests pass another
// value.
#pragma once

#include <xmmintrin.h>

#include <bit>
#include <cstdint>

#include "containers/cell_value.h"
#include "containers/settings.h"
#include "net/classifiers.h"
#include "net/delay_elements.h"
#include "passes/pass_mode.h"

namespace ai {

// acc gains f times p: its value rises by f x value(p), its weight by
// f x weight(p). Not an average: the values add.
inline void add_weighted_pair(cell_value& acc, const cell_value& p, float f) noexcept {
    acc = value_add_scaled(p, acc, f, nullptr);
}

// One learning state of a target's level-11 sub-cell gains the term of a node
// pair p with activation a, v_w being the weight of the target's observed
// value. A zero denominator a x v_w + weight(p) (possible only with weights
// that are not positive) would put an infinity into the state: the term is
// then left out.
template <int K>
void update_prediction_state(l_prediction_state_struct_templ<cell_value, K>& l, const cell_value& p, float a,
                             float v_w) noexcept {
    const float d = a * v_w + p.weight;
    if (d == 0.0f) return;
    l.scalar_a = l.scalar_a + (a * a) / d;
    l.value = value_add_scaled(cell_value{a * p.weighted_sum, d}, l.value, 1.0f, nullptr);
    l.scalar_b = l.scalar_b + 1.0f;
}

// The statistics of one active node with pairs a_pair (SOM 1) and b_pair
// (SOM 2) and activation a.
template <bool SecondSom = use_second_som, int P>
void learning_statistics_step(delay_element<P>& t, const cell_value& a_pair, const cell_value& b_pair,
                              float a) noexcept {
    const float v_w = t.cell_11.value.weight;
    update_prediction_state(t.cell_11.l_prediction_0, a_pair, a, v_w);
    if constexpr (SecondSom) update_prediction_state(t.cell_11.l_prediction_1, b_pair, a, v_w);
}

// The prediction pair of t that a mode adds to; null for any other mode.
template <int P>
cell_value* prediction_slot(delay_element<P>& t, std::int32_t mode) noexcept {
    switch (mode) {
        case pass_mode_history:
            return &t.cell_12.prediction;
        case pass_mode_echo_lines:
            return &t.cell_11.prediction;
        case pass_mode_current:
            return &t.cell_13.prediction;
        default:
            return nullptr;
    }
}

// Every node n with activation[n] > 0.0 (zero, negative and NaN activations
// add nothing), in node order: SOM 1's pair with factor (1 - x) x a, then
// SOM 2's with x x a, x the node's mixing weight; in the echo-line mode then
// the node's learning statistics.
template <bool SecondSom = use_second_som, int P>
void output_classifier_accumulate_prediction(const output_classifier<pipelines::CS<P, 3>>& c, std::int32_t mode,
                                             const float* activation) noexcept {
    using classifier = output_classifier<pipelines::CS<P, 3>>;
    typename classifier::target_type* const target = c.target;
    if (target == nullptr) return;
    cell_value* const slot = prediction_slot(*target, mode);
    if (slot == nullptr) return;
    for (int n = 0; n < classifier::N; ++n) {
        const float a = activation[n];
        if (!(a > 0.0f)) continue;
        const cell_value& a_pair = c.som_a.nodes[n];
        const cell_value b_pair = SecondSom ? c.som_b.nodes[n] : cell_value{};
        const float x = c.mix_weights[n];
        add_weighted_pair(*slot, a_pair, (1.0f - x) * a);
        if constexpr (SecondSom) add_weighted_pair(*slot, b_pair, x * a);
        if (mode == pass_mode_echo_lines) learning_statistics_step<SecondSom>(*target, a_pair, b_pair, a);
    }
}

// The nodes of an activation vector that take part (activation > 0.0), in
// node order, found once for all the classifiers a bucket holds.
template <int N>
struct active_nodes {
    std::int32_t count = 0;
    std::int32_t node[N];
    float activation[N];

    explicit active_nodes(const float* a) noexcept {
        for (std::int32_t n = 0; n < N; ++n) {
            if (!(a[n] > 0.0f)) continue;
            node[count] = n;
            activation[count] = a[n];
            ++count;
        }
    }

    // The nodes of the outer product act[8j + k] = input[k] x output[j] of
    // two records (N = 32): the eight products of an output lane that is
    // not zero at once (a packed product has the scalar's bits), the nodes
    // taken from the mask of those above zero. A zero output lane gives
    // zero or NaN products, which never take part.
    active_nodes(const float* output, const float* input) noexcept
        requires(N == 32)
    {
        const __m128 input_lo = _mm_loadu_ps(input);
        const __m128 input_hi = _mm_loadu_ps(input + 4);
        const __m128 zero = _mm_setzero_ps();
        alignas(16) float products[8];
        for (std::int32_t j = 0; j < 4; ++j) {
            if (output[j] == 0.0f) continue;
            const __m128 o = _mm_set1_ps(output[j]);
            const __m128 lo = _mm_mul_ps(input_lo, o);
            const __m128 hi = _mm_mul_ps(input_hi, o);
            auto mask = static_cast<std::uint32_t>(_mm_movemask_ps(_mm_cmpgt_ps(lo, zero)) |
                                                   (_mm_movemask_ps(_mm_cmpgt_ps(hi, zero)) << 4));
            if (mask == 0) continue;
            _mm_store_ps(products, lo);
            _mm_store_ps(products + 4, hi);
            for (; mask != 0; mask &= mask - 1) {
                const int k = std::countr_zero(mask);
                node[count] = 8 * j + k;
                activation[count] = products[k];
                ++count;
            }
        }
    }
};

// output_classifier_accumulate_prediction in the current mode over the
// active nodes only: the same pairs added in the same order.
template <bool SecondSom = use_second_som, int P>
void output_classifier_accumulate_current(const output_classifier<pipelines::CS<P, 3>>& c,
                                          const active_nodes<output_classifier<pipelines::CS<P, 3>>::N>& active) noexcept {
    if (c.target == nullptr) return;
    cell_value& slot = c.target->cell_13.prediction;
    for (std::int32_t k = 0; k < active.count; ++k) {
        const std::int32_t n = active.node[k];
        const float a = active.activation[k];
        const float x = c.mix_weights[n];
        add_weighted_pair(slot, c.som_a.nodes[n], (1.0f - x) * a);
        if constexpr (SecondSom) add_weighted_pair(slot, c.som_b.nodes[n], x * a);
    }
}

// What a bucket walk of an energy evaluation hands to each classifier it
// visits.
struct prediction_entry_context {
    std::int32_t mode;
    const float* activation;
};

template <int P>
void accumulate_prediction_entry(const output_classifier<pipelines::CS<P, 3>>& c,
                                 const prediction_entry_context& context) noexcept {
    output_classifier_accumulate_prediction(c, context.mode, context.activation);
}

}  // namespace ai
