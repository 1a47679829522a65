// Encoding a cell's value pair into the activation of its classifier: one
// float per node, 1.0 at the lane of the node whose value lies nearest to
// the pair's value and 0.0 elsewhere (winner-take-all), optionally with a
// band of further lanes, or the softmax and two-best forms.
//
// Input cells encode over 8 nodes (scores_to_activation, band off), output
// cells over 4 (encode_value_4lanes, band on from 0.25). Ties go to the
// lower lane; a distance that is infinite or NaN never wins. A node count
// outside 0 .. N (a damaged network file) is taken within that range, so no
// node or lane outside the set is touched.
//
// Callers run under the network's float modes and pass activations of their
// cell (16-byte aligned). Nothing here allocates, locks or changes anything
// but the activation or scores it is given.
#pragma once

#include <cfloat>
#include <cstdint>

#include "containers/cell_value.h"
#include "containers/fixed_arrays.h"
#include "containers/scalar_helpers.h"
#include "containers/settings.h"
#include "net/echoline_block.h"
#include "passes/lane_operations.h"

namespace ai {

// Encoding methods of scores_to_activation (1 acts as -1); any other value
// leaves the scores in the activation.
inline constexpr std::int32_t encode_winner_take_all = -1;
inline constexpr std::int32_t encode_softmax = 0;
inline constexpr std::int32_t encode_two_best = 2;

using input_classifier_8 = input_classifier<pipelines::CS<2, 3>>;
using input_classifier_4 = input_classifier<pipelines::CS<3, 5>>;

// The node count of a set taken within 0 .. n.
inline std::int32_t nodes_in_use(std::int32_t count, std::int32_t n) noexcept {
    return count < 0 ? 0 : count > n ? n : count;
}

// The largest of the first count lanes; *index (when not null) := the lowest
// lane holding it (a later lane replaces the candidate only when strictly
// greater). Requires count >= 1.
float lanes_max_index(const float* lanes, std::int32_t count, std::int32_t* index) noexcept;
// lanes8_max when index is null, else lanes_max_index over the eight lanes.
float lanes8_max_or_index(const weights_A<8>& lanes, std::int32_t* index) noexcept;
// The lanes of the largest and the second-largest value; equal values never
// displace an earlier lane.
void lanes8_best_two(const weights_A<8>& lanes, std::int32_t* best, std::int32_t* second) noexcept;

// Every lane i < n whose node value m satisfies threshold <= m <= x (x >= 0,
// -0.0 included) or x <= m <= -threshold (x < 0) := 1.0; a NaN x sets none.
void set_band_lanes(const cell_value* nodes, std::int32_t n, float x, float threshold, float* out) noexcept;

// The first of the count nodes whose value lies nearest to x (a distance
// below FLT_MAX), or -1.
inline std::int32_t nearest_point_from(float x, const float* node_values, std::int32_t count) noexcept {
    float best = FLT_MAX;
    std::int32_t nearest = -1;
    for (std::int32_t i = 0; i < count; ++i) {
        const float d = float_abs(x - node_values[i]);
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    return nearest;
}

// Scores of n lanes for the value x, from the values of the count nodes in
// use: 0.0 for the nearest node (if any is), -FLT_MAX for the other nodes in
// use, 0.0 for the lanes at and above the count.
inline void nearest_point_scores_from(float x, const float* node_values, std::int32_t count, std::int32_t n,
                                      float* scores) noexcept {
    const std::int32_t nearest = nearest_point_from(x, node_values, count);
    for (std::int32_t i = 0; i < n; ++i) scores[i] = -FLT_MAX;
    if (nearest >= 0) scores[nearest] = 0.0f;
    for (std::int32_t i = count; i < n; ++i) scores[i] = 0.0f;
}

// The same for a node set of N nodes and the value of v.
template <class Nodes>
void nearest_point_scores(const Nodes& nodes, const cell_value& v, weights_A<Nodes::N>& scores) noexcept {
    constexpr std::int32_t n = Nodes::N;
    const std::int32_t count = nodes_in_use(nodes.node_count, n);
    float values[n];
    for (std::int32_t i = 0; i < count; ++i) values[i] = nodes.nodes[i].get_value();
    nearest_point_scores_from(v.get_value(), values, count, n, scores.array.data());
}

// The score functor of every encoding in this network.
struct nearest_point_scorer {
    template <class Nodes>
    void operator()(const Nodes& nodes, const cell_value& v, weights_A<Nodes::N>& scores) const noexcept {
        nearest_point_scores(nodes, v, scores);
    }
};

// Turns the eight scores in activation into the activation by method; the
// band (winner-take-all, threshold below FLT_MAX) reads the first n nodes.
void activation_from_scores(const cell_value* nodes, std::int32_t n, const cell_value& v, weights_A<8>& activation,
                            std::int32_t method, float threshold) noexcept;

// The 8-lane encoding: nothing when n is 0; otherwise score writes eight
// scores into activation, which are then turned into the activation in
// place. Requires n <= 8.
template <class Nodes, class Score>
void scores_to_activation(const Nodes& nodes, const Score& score, std::int32_t n, const cell_value& v,
                          weights_A<8>& activation, std::int32_t method, float threshold) noexcept {
    static_assert(Nodes::N == 8);
    if (n <= 0) return;
    score(nodes, v, activation);
    activation_from_scores(&nodes.nodes[0], n, v, activation, method, threshold);
}

// The 4-lane winner-take-all encoding of an output cell from the values of
// its four nodes (their get_value()) and the count in use: the nearest node
// among those in use wins; with a threshold below FLT_MAX every lane i < n
// in the band is set as well. The band reads the first n nodes whatever the
// count in use. Requires n <= 4.
void encode_value_4lanes_from(float x, const float* node_values, std::int32_t count, std::int32_t n,
                              weights_A<4>& out, float threshold) noexcept;

// The same from the nodes themselves.
template <class Nodes>
void encode_value_4lanes(const cell_value& v, const Nodes& nodes, std::int32_t n, weights_A<4>& out,
                         float threshold) noexcept {
    static_assert(Nodes::N == 4);
    float values[4];
    for (std::int32_t i = 0; i < 4; ++i) values[i] = nodes.nodes[i].get_value();
    encode_value_4lanes_from(v.get_value(), values, nodes_in_use(nodes.node_count, 4), n, out, threshold);
}

// The encodings as the cells use them: an input cell's value into its 8-lane
// activation (winner-take-all, the input band threshold), an output cell's
// into its 4-lane activation (the output band threshold).
inline void encode_input_value(input_classifier_8& classifier, const cell_value& v) noexcept {
    scores_to_activation(classifier, nearest_point_scorer{}, 8, v, classifier.activation, encode_winner_take_all,
                         insightful_net__activate_all_input_classes_above_abs_val);
}
inline void encode_output_value(input_classifier_4& classifier, const cell_value& v) noexcept {
    encode_value_4lanes(v, classifier, 4, classifier.activation,
                        insightful_net__activate_all_output_classes_above_abs_val);
}
// encode_output_value for a caller that holds the values of the classifier's
// four nodes.
inline void encode_output_value_from(input_classifier_4& classifier, const float* node_values,
                                     const cell_value& v) noexcept {
    encode_value_4lanes_from(v.get_value(), node_values, nodes_in_use(classifier.node_count, 4), 4,
                             classifier.activation, insightful_net__activate_all_output_classes_above_abs_val);
}

}  // namespace ai
