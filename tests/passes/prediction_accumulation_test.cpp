/*
 * Checks the step that adds a classifier's prediction to the delay element its target points at.
 * Nodes with an activation above zero weight the pairs of the two node sets, the result lands in
 * the prediction pair the mode selects, and one mode also updates two running states in cell_11.
 * hand_made supplies a classifier and target with exact arithmetic, and the constants after it
 * hold the sums worked out by hand. Calls accumulate into the target, so tests that need a clean
 * start build a new hand_made. The last tests take the list of active nodes and the update of one
 * state alone.
 */
#include "passes/prediction_accumulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "pass_test_network.h"
#include "tests/support/float_bits.h"

namespace {

using ai::cell_value;
using container_tests::nan;
using container_tests::same_pair;
using classifier4 = ai::output_classifier<pipelines::CS<5, 3>>;
using classifier32 = ai::output_classifier<pipelines::CS<12, 3>>;
using delay13 = ai::delay_element<13>;

// A 4-node classifier whose every step is exact in single precision: node
// values and weights, mixing weights and activations are short binary
// fractions. Node 2 is inactive (NaN), node 3 has x = 1.0 (SOM 1 adds with
// factor 0).
struct hand_made {
    delay13 target{};
    classifier4 c{};
    // The NaN must fail the above-zero test instead of spreading into the sums, and the 2.0 shows
    // that an activation may exceed 1.0.
    float activation[4] = {1.0f, 0.5f, nan, 2.0f};

    // c.target points into this same object, so a copied hand_made would still write to the first
    // one's target; the tests construct it in place. Copying c alone gives a second classifier
    // with the same target.
    hand_made() {
        ai::emplace_delay_element(target);
        c.som_a.nodes[0] = {1.0f, 2.0f};
        c.som_a.nodes[1] = {3.0f, 1.0f};
        c.som_a.nodes[2] = {-2.0f, 4.0f};
        c.som_a.nodes[3] = {5.0f, 4.0f};
        c.som_b.nodes[0] = {4.0f, 2.0f};
        c.som_b.nodes[1] = {1.0f, 1.0f};
        c.som_b.nodes[2] = {};
        c.som_b.nodes[3] = {8.0f, 4.0f};
        // The mixing weight x splits a node's activation between the SOMs: node 0 gives 0.75 x 1.0
        // to SOM 1 and 0.25 x 1.0 to SOM 2, while node 3 gives its whole 2.0 to SOM 2.
        c.mix_weights[0] = 0.25f;
        c.mix_weights[1] = 0.5f;
        c.mix_weights[2] = 0.0f;
        c.mix_weights[3] = 1.0f;
        c.target = &target;
        target.cell_11.value = {1.0f, 2.0f};  // observed value 0.5 with weight 2
    }
};

// Sum over the active nodes of f x value(pair), with f = (1 - x) a for SOM 1
// and x a for SOM 2: .75 x .5 + .25 x 2 + .25 x 3 + .25 x 1 + 0 x 1.25 + 2 x 2
// = 5.875; weight .75 x 2 + .25 x 2 + .25 x 1 + .25 x 1 + 0 x 4 + 2 x 4 = 10.5.
const cell_value both_soms{5.875f * 10.5f, 10.5f};
// SOM 1 alone: .375 + .75 + 0 = 1.125 over 1.5 + .25 + 0 = 1.75.
const cell_value first_som_only{1.125f * 1.75f, 1.75f};

// With D = a x 2 + weight(pair) per active node (SOM 1: 4, 2, 8; SOM 2: 4, 2,
// 8): activation sum a^2 / D summed, estimate value sum of a x s / D, weight
// sum of D, one term per node.
struct state_look {
    float activation_sum;
    cell_value estimate;
    float term_count;
};
// The pairs hold value x weight, hence the products with 14. The activation sum is 1/4 + 0.25/2 +
// 4/8 = 0.875 for both SOMs, because their weights agree on the active nodes. With s the first
// member of the node's pair, SOM 1 estimates 1 x 1/4 + 0.5 x 3/2 + 2 x 5/8 = 2.25 and SOM 2
// estimates 1 x 4/4 + 0.5 x 1/2 + 2 x 8/8 = 3.25.
const state_look first_state{0.875f, {2.25f * 14.0f, 14.0f}, 3.0f};
const state_look second_state{0.875f, {3.25f * 14.0f, 14.0f}, 3.0f};
const state_look untouched_state{0.0f, cell_value{}, 0.0f};

// K differs between the states of the two SOMs, so the helper is a template. Exact comparison
// works because the expected numbers are short binary fractions; an update that rounds on the way
// would fail here.
template <int K>
void expect_state(const ai::l_prediction_state_struct_templ<cell_value, K>& l, const state_look& want,
                  const std::string& label) {
    EXPECT_EQ(l.scalar_a, want.activation_sum) << label;
    EXPECT_PRED2(same_pair, l.value, want.estimate) << label;
    EXPECT_EQ(l.scalar_b, want.term_count) << label;
}

// A level of 0 matches none of the three cells compared with it, so such a row expects all of them
// to stay empty.
struct mode_row {
    std::int32_t mode;
    int level;  // of the prediction pair written; 0: none
    bool through_entry;
};

// The rows cover the three modes that write a pair, modes that write none, and both ways in: the
// direct call and the entry that takes its mode and activations in a context. Both ways must give
// the same numbers.
TEST(PredictionAccumulation, EachModeWritesItsOwnPredictionPairAndOnlyModeTwoGathersStatistics) {
    const mode_row rows[] = {
        {ai::pass_mode_history, 12, false}, {ai::pass_mode_echo_lines, 11, false},
        {ai::pass_mode_current, 13, false}, {ai::pass_mode_current, 13, true},
        {ai::pass_mode_echo_lines, 11, true}, {1, 0, false},
        {4, 0, false},                      {-1, 0, true},
    };
    for (const mode_row& row : rows) {
        const std::string label = "mode " + std::to_string(row.mode) + (row.through_entry ? " (entry)" : "");
        // Predictions add up in the target, so a row that reused the last one's target would see
        // the sum of both.
        hand_made h;
        if (row.through_entry) {
            ai::accumulate_prediction_entry(h.c, ai::prediction_entry_context{row.mode, h.activation});
        } else {
            ai::output_classifier_accumulate_prediction(h.c, row.mode, h.activation);
        }
        EXPECT_PRED2(same_pair, h.target.cell_11.prediction, row.level == 11 ? both_soms : cell_value{}) << label;
        EXPECT_PRED2(same_pair, h.target.cell_12.prediction, row.level == 12 ? both_soms : cell_value{}) << label;
        EXPECT_PRED2(same_pair, h.target.cell_13.prediction, row.level == 13 ? both_soms : cell_value{}) << label;
        EXPECT_PRED2(same_pair, h.target.cell_14.prediction, cell_value{}) << label;
        const bool statistics = row.mode == ai::pass_mode_echo_lines;
        expect_state(h.target.cell_11.l_prediction_0, statistics ? first_state : untouched_state, label);
        expect_state(h.target.cell_11.l_prediction_1, statistics ? second_state : untouched_state, label);
        expect_state(h.target.cell_12.l_prediction_0, untouched_state, label);
        // The observed value is an input of the statistics; changing it here would falsify the
        // update of a further classifier with the same target.
        EXPECT_PRED2(same_pair, h.target.cell_11.value, (cell_value{1.0f, 2.0f})) << label;
        EXPECT_FALSE(h.target.flag) << label;
    }
}

TEST(PredictionAccumulation, TwoClassifiersOfOneTargetAddUp) {
    hand_made h;
    // The copy carries the target pointer along, so both classifiers write to h.target.
    classifier4 second = h.c;
    ai::output_classifier_accumulate_prediction(h.c, ai::pass_mode_history, h.activation);
    ai::output_classifier_accumulate_prediction(second, ai::pass_mode_history, h.activation);
    // Values and weights are summed apart: 5.875 + 5.875 = 11.75 and 10.5 + 10.5 = 21, stored as
    // 11.75 x 21. Adding the stored products instead would give 123.375 over 21, which is a mean
    // of 5.875.
    EXPECT_PRED2(same_pair, h.target.cell_12.prediction, (cell_value{11.75f * 21.0f, 21.0f}));
}

// The template argument false leaves out SOM 2. SOM 1 keeps its factor (1 - x) and is not scaled
// up to fill the gap. Its state works with the full activation: node 3 has the factor 0 in the
// prediction but still adds 2 x 5/8 to the estimate.
TEST(PredictionAccumulation, WithoutTheSecondNodeSetOnlyTheFirstPredictsAndLearns) {
    hand_made h;
    ai::output_classifier_accumulate_prediction<false>(h.c, ai::pass_mode_echo_lines, h.activation);
    EXPECT_PRED2(same_pair, h.target.cell_11.prediction, first_som_only);
    expect_state(h.target.cell_11.l_prediction_0, first_state, "first state");
    expect_state(h.target.cell_11.l_prediction_1, untouched_state, "second state");
}

TEST(PredictionAccumulation, InactiveNodesAndAMissingTargetWriteNothing) {
    // None of these values is above zero: both zeros, negatives down to the tiny -FLT_MIN, and
    // NaN, for which every ordered comparison is false.
    const std::vector<std::vector<float>> vectors = {
        {0.0f, 0.0f, 0.0f, 0.0f}, {-0.0f, -0.0f, -0.0f, -0.0f}, {-1.0f, -0.5f, -FLT_MIN, -2.0f}, {nan, nan, nan, nan}};
    for (const std::int32_t mode : {0, 2, 3}) {
        for (const auto& activation : vectors) {
            hand_made h;
            const delay13 before = h.target;
            ai::output_classifier_accumulate_prediction(h.c, mode, activation.data());
            for (const auto* pair : {&h.target.cell_11.prediction, &h.target.cell_12.prediction,
                                     &h.target.cell_13.prediction}) {
                EXPECT_PRED2(same_pair, *pair, cell_value{}) << "mode " << mode;
            }
            EXPECT_EQ(h.target.cell_11.l_prediction_0.scalar_b, before.cell_11.l_prediction_0.scalar_b);
        }
        hand_made h;
        // The call has to notice the null target before it writes. h.target is checked afterwards
        // to show that nothing reached it by another way.
        h.c.target = nullptr;
        ai::output_classifier_accumulate_prediction(h.c, mode, h.activation);
        EXPECT_PRED2(same_pair, h.target.cell_11.prediction, cell_value{}) << "mode " << mode;
        EXPECT_EQ(h.target.cell_11.l_prediction_0.scalar_b, 0.0f) << "mode " << mode;
    }
}

TEST(PredictionAccumulation, ANewClassifierKeepsTheValueAndAddsTheEmptyWeightPerActiveNode) {
    delay13 target{};
    ai::emplace_delay_element(target);
    classifier4 c{};
    ai::emplace_output_classifier(c);
    c.target = &target;
    const float activation[4] = {1.0f, 0.0f, 1.0f, 1.0f};
    ai::output_classifier_accumulate_prediction(c, ai::pass_mode_current, activation);
    // Three nodes are active, yet four FLT_MIN are expected: one for each of them and one that the
    // empty prediction pair brings along itself.
    EXPECT_PRED2(same_pair, target.cell_13.prediction, (cell_value{0.0f, 4.0f * FLT_MIN}));

    target.cell_12.prediction = cell_value{3.0f, 2.0f};
    ai::output_classifier_accumulate_prediction(c, ai::pass_mode_history, activation);
    // Added to a weight of 2.0, the three FLT_MIN are lost in rounding, so a pair that already
    // holds a prediction keeps its exact bits.
    EXPECT_PRED2(same_pair, target.cell_12.prediction, (cell_value{3.0f, 2.0f}));
}

TEST(PredictionAccumulation, ThirtyTwoNodeClassifiersVisitEveryNode) {
    ai::delay_element<1> target{};
    ai::emplace_delay_element(target);
    classifier32 c{};
    ai::emplace_output_classifier(c);
    c.target = &target;
    ai::weights_A<32> activation{};
    for (int n = 0; n < 32; ++n) {
        c.som_a.nodes[n] = {static_cast<float>(n), 1.0f};
        activation[n] = 0.0f;
    }
    // The first and the last node are the active ones, so a loop that starts late or ends early is
    // noticed. Node 0 has the value 0 and shows in the weight alone, as 1.0 of the 1.5.
    activation[0] = 1.0f;
    activation[31] = 0.5f;
    ai::output_classifier_accumulate_prediction(c, ai::pass_mode_history, activation.array.data());
    // 1 x 0 + .5 x 31 over weight 1 + .5.
    EXPECT_PRED2(same_pair, target.cell_12.prediction, (cell_value{15.5f * 1.5f, 1.5f}));
}

TEST(PredictionAccumulation, EveryActiveNodeCountsOneTermWhateverItsActivation) {
    hand_made h;
    // Node 2 is active here as well, which makes four terms. The count ignores the size of an
    // activation, be it FLT_MIN or 1000.
    const float activation[4] = {FLT_MIN, 1e-30f, 1000.0f, 0.25f};
    ai::output_classifier_accumulate_prediction(h.c, ai::pass_mode_echo_lines, activation);
    EXPECT_EQ(h.target.cell_11.l_prediction_0.scalar_b, 4.0f);
    EXPECT_EQ(h.target.cell_11.l_prediction_1.scalar_b, 4.0f);
}

// The active nodes of two records are the nodes whose product
// input[k] x output[j] is above zero, in node order, with that product.
TEST(ActiveNodes, TheNodesOfTwoRecordsAreThoseOfTheirProducts) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct row {
        const char* name;
        float output[4];
        float input[8];
    };
    const row rows[] = {
        {"one lane each", {0.0f, 0.5f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {"several lanes, signs mixed",
         {0.75f, -0.5f, 0.25f, 1.0f},
         {0.5f, -1.0f, 0.0f, 2.0f, -0.0f, 0.125f, 3.0f, -2.0f}},
        {"zeros of both signs, NaN and infinities",
         {-0.0f, inf, nan, 0.5f},
         {0.0f, -0.0f, inf, -inf, nan, 1.0f, 0.5f, 0.0f}},
        {"products that underflow", {1e-30f, FLT_MIN, 0.5f, 0.0f}, {1e-20f, FLT_MIN, 0.5f, 1.0f, 0.0f, 0.0f, 0.0f, 2.0f}},
        {"every node", {1.0f, 2.0f, 0.5f, 0.25f}, {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f}},
    };
    for (const row& t : rows) {
        SCOPED_TRACE(t.name);
        // The copies give both records 16-byte alignment, which the arrays inside a row do not
        // promise.
        alignas(16) float output[4];
        alignas(16) float input[8];
        std::copy(std::begin(t.output), std::end(t.output), output);
        std::copy(std::begin(t.input), std::end(t.input), input);
        const ai::active_nodes<32> active(output, input);
        std::vector<int> want_node;
        std::vector<float> want_activation;
        for (int n = 0; n < 32; ++n) {
            // Eight input lanes belong to each output lane: output 1 and input 3 make node 1 x 8 +
            // 3 = 11, as in the first row with 0.5 x 1.0. Two negative factors give an active node
            // too, such as node 9 in the second row with -0.5 x -1.0.
            const float a = input[n % 8] * output[n / 8];
            // The negated form also skips NaN, for instance from 0 x infinity; a test for a <= 0
            // would let it through. A product such as 1e-30 x 1e-20 underflows to 0 and is skipped
            // as well.
            if (!(a > 0.0f)) continue;
            want_node.push_back(n);
            want_activation.push_back(a);
        }
        // A wrong count ends the test here, because the loop below reads as many entries as are
        // wanted.
        ASSERT_EQ(active.count, static_cast<std::int32_t>(want_node.size()));
        for (std::size_t k = 0; k < want_node.size(); ++k) {
            EXPECT_EQ(active.node[k], want_node[k]);
            EXPECT_EQ(container_tests::bits(active.activation[k]), container_tests::bits(want_activation[k]))
                << "node " << want_node[k];
        }
    }
}

TEST(PredictionState, AZeroDenominatorLeavesTheStateAsItWas) {
    ai::l_prediction_state_struct_templ<cell_value, 0> l;
    l.scalar_a = 0.5f;
    l.value = {1.0f, 2.0f};
    l.scalar_b = 3.0f;
    // a x v_w + weight(p) = 2 x -0.5 + 1 = 0.
    ai::update_prediction_state(l, cell_value{1.0f, 1.0f}, 2.0f, -0.5f);
    EXPECT_EQ(l.scalar_a, 0.5f);
    EXPECT_PRED2(same_pair, l.value, (cell_value{1.0f, 2.0f}));
    EXPECT_EQ(l.scalar_b, 3.0f);

    // An empty observed value: D is practically the pair's weight.
    ai::update_prediction_state(l, cell_value{2.0f, 4.0f}, 2.0f, FLT_MIN);
    // a x a / D = 2 x 2 / 4 = 1 is added to the 0.5 already there, since 2 x FLT_MIN vanishes
    // beside the weight 4.
    EXPECT_EQ(l.scalar_a, 0.5f + 4.0f / 4.0f);
    // The old estimate is 1.0 / 2.0 = 0.5 and the new term a x s / D = 2 x 2 / 4 = 1, so the value
    // becomes 1.5; the weights add to 2 + 4 = 6.
    EXPECT_PRED2(same_pair, l.value, (cell_value{(4.0f / 4.0f + 0.5f) * 6.0f, 6.0f}));
    EXPECT_EQ(l.scalar_b, 4.0f);
}

}  // namespace
