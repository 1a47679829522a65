// Node sets and output classifiers: ai::som_classifier (N node pairs and the
// count in use), ai::output_classifier (two node sets, per-node mixing
// weights and the delay element it predicts into) and ai::operant_assoc_cell_a
// (a list of output classifiers), with their list bindings.
//
// Output classifiers live in pipelines 5 and 6 (4 nodes, the two lists of
// each operant output line cell of an output element) and 11 and 12 (32
// nodes, the two lists of each bucket of the classifier bucket table). The
// classifiers of pipelines 5 and 11 predict into delay elements of the
// pipeline-13 element, those of 6 and 12 into delay elements of input
// elements. `target` belongs to the slot: an assignment keeps the
// destination's, a copy constructor copies it.
#pragma once

#include <cstdint>

#include "containers/cell_value.h"
#include "containers/fixed_arrays.h"
#include "containers/list_layouts.h"
#include "containers/segmented_list.h"
#include "net/cell_address.h"
#include "net/cell_list.h"

namespace ai {

template <class Address>
struct som_classifier;
template <int P, int L, int C, int D>
struct som_classifier<pipelines::CS<P, L, C, D>> {
    static constexpr int N = som_node_count(P, L, C, D);
    static_assert(N > 0, "no node set at this place");

    type_array::T_A<N, cell_value> nodes;
    std::int32_t node_count = 0;
};

// Every node := the empty pair, node_count := N.
template <class Som>
void construct_node_set(Som& som) noexcept {
    for (int i = 0; i < Som::N; ++i) som.nodes[i] = cell_value{};
    som.node_count = Som::N;
}

// Node i := {i x step, 1.0}, the product rounded once to single precision
// (step is 1/7 or 1/3 as a float constant, not a division); node_count := N.
template <class Som>
void point_set_ctor(Som& som, float step) noexcept {
    som.node_count = Som::N;
    for (int i = 0; i < Som::N; ++i) som.nodes[i] = make_raw(static_cast<float>(i) * step, 1.0f);
}

inline constexpr float eight_node_step = 0.14285715f;  // 1/7
inline constexpr float four_node_step = 0.33333334f;   // 1/3

// Every lane of a weight vector := v.
template <std::size_t N>
void broadcast_fill(weights_A<N>& w, float v) noexcept {
    for (std::size_t i = 0; i < N; ++i) w[i] = v;
}

// The delay element that an output classifier of pipeline p predicts into.
constexpr int target_pipeline(int p) noexcept { return p == 5 || p == 11 ? 13 : 1; }

template <class Address>
struct output_classifier;
template <int P>
struct output_classifier<pipelines::CS<P, 3>> {
    static_assert(P == 5 || P == 6 || P == 11 || P == 12, "no output classifier at this place");
    using target_type = pipelines::elem_with_index_pct<pipelines::CS<target_pipeline(P), 10>>;
    static constexpr int N = som_classifier<pipelines::CS<P, 4>>::N;

    som_classifier<pipelines::CS<P, 4>> som_a;
    som_classifier<pipelines::CS<P, 5>> som_b;
    weights_A<N> mix_weights{};
    target_type* target = nullptr;

    output_classifier() = default;
    output_classifier(const output_classifier&) = default;
    output_classifier& operator=(const output_classifier& other) noexcept {
        som_a = other.som_a;
        som_b = other.som_b;
        mix_weights = other.mix_weights;
        return *this;
    }
    ~output_classifier() = default;
};

// What an append builds: both node sets empty with all N nodes in use, the
// mixing weights 0.0, no target.
template <class Classifier>
void emplace_output_classifier(Classifier& c) noexcept {
    construct_node_set(c.som_a);
    construct_node_set(c.som_b);
    broadcast_fill(c.mix_weights, 0.0f);
    c.target = nullptr;
}

template <class Address>
struct operant_assoc_cell_a;

}  // namespace ai

namespace linked_list {

template <int P, segment_layout Layout>
struct output_classifier_traits : list_traits_base<ai::output_classifier<pipelines::CS<P, 3>>, Layout> {
    static void emplace_in_slot(ai::output_classifier<pipelines::CS<P, 3>>* slot) noexcept {
        ai::emplace_output_classifier(*slot);
    }
};

template <>
struct list_traits<ai::output_classifier<pipelines::CS<5, 3>>>
    : output_classifier_traits<5, layouts::output_classifier_5_3> {};
template <>
struct list_traits<ai::output_classifier<pipelines::CS<6, 3>>>
    : output_classifier_traits<6, layouts::output_classifier_6_3> {};
template <>
struct list_traits<ai::output_classifier<pipelines::CS<11, 3>>>
    : output_classifier_traits<11, layouts::output_classifier_11_3> {};
template <>
struct list_traits<ai::output_classifier<pipelines::CS<12, 3>>>
    : output_classifier_traits<12, layouts::output_classifier_12_3> {};

}  // namespace linked_list

namespace ai {

template <int P>
struct operant_assoc_cell_a<pipelines::CS<P, 2>>
    : cell_list<linked_list::segmented_linked_list_customsize<output_classifier<pipelines::CS<P, 3>>>> {
    static_assert(P == 5 || P == 6 || P == 11 || P == 12, "no classifier list at this place");
};

}  // namespace ai
