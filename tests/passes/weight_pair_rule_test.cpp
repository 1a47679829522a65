// The node-pair learning rule: the exact pair each form produces, the nodes
// it leaves alone, and the samples it refuses to learn from.
#include <cfloat>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "containers/cell_value.h"
#include "net/cells.h"
#include "passes/weight_pair_rule.h"
#include "tests/passes/bucket_cells.h"
#include "tests/support/float_bits.h"

namespace {

using ai::cell_value;
using container_tests::describe;
using container_tests::same_pair;

using node_set = ai::som_classifier<pipelines::CS<11, 4>>;  // 32 nodes
using target = ai::delay_element<13>;

// The per-target figures the rule learns from. expected_node uses the first two; the term count is
// set in the rows but has no part in the expected pair.
struct statistics {
    float activation_sum;
    cell_value estimate;
    float term_count;
};

// K is deduced, so one function fills both prediction states of a cell.
template <int K>
void set_state(ai::l_prediction_state_struct_templ<cell_value, K>& l, const statistics& s) {
    l.scalar_a = s.activation_sum;
    l.value = s.estimate;
    l.scalar_b = s.term_count;
}

// Node set 0 learns from l0 and node set 1 from l1. Tests that pass {} for the other state would
// get a different result if the rule read the wrong one.
target make_target(const cell_value& v, const statistics& l0, const statistics& l1) {
    target t;
    t.cell_11.value = v;
    set_state(t.cell_11.l_prediction_0, l0);
    set_state(t.cell_11.l_prediction_1, l1);
    return t;
}

// The rule written out operation by operation, with the built-in switches:
// node set 0 by form 0 from the sample with the node's own share, node set 1
// by form 1 from the plain residual sample.
cell_value expected_node(int node_set_index, const cell_value& v, const statistics& l, const cell_value& p, float a) {
    const float rate = 0.8f;
    // Both forms start from the residual, the observed value less the current estimate.
    const float r = ai::value_diff(v, l.estimate).get_value();
    if (node_set_index == 0) {
        // d is the node's weight after adding the observation at this activation. For v.weight 1,
        // a 0.5 and p.weight 1.5 it is 2.0.
        const float d = a * v.weight + p.weight;
        // The node's own contribution is put back into the residual and its share taken out of the
        // divisor, so the sample is what the other nodes leave unexplained. With a sum of 2, a 0.5
        // and d 2.0 the divisor is 3 - 0.125 = 2.875.
        const float xs = (r + (a * p.weighted_sum) / d) / ((l.activation_sum + 1.0f) - (a * a) / d);
        // The growth term scales the old sum along with the weight: from 1.5 to 1.9 with sum 0.9
        // it is (1.9 / 1.5 - 1) * 0.9 = 0.24. A pair at or below FLT_MIN has no old value to
        // scale, and dividing by its weight would blow up.
        const float c = p.weight > FLT_MIN ? ((v.weight * a * rate + p.weight) / p.weight - 1.0f) * p.weighted_sum : 0.0f;
        return {((xs * a * rate) - c) * rate + p.weighted_sum + c, v.weight * a * rate + p.weight};
    }
    // Form 1 divides by the plain activation sum and applies the rate to the sum but not to the
    // weight: v.weight 1, a 0.75 and p.weight 2 give 2.75.
    const float xs = r / l.activation_sum;
    return {xs * a * rate + p.weighted_sum, v.weight * a + p.weight};
}

TEST(WeightPairRule, EachNodeSetMovesAnActiveNodeByItsOwnForm) {
    struct row {
        const char* name;
        int node_set;
        cell_value observed;
        statistics state;
        cell_value node;
        float activation;
    };
    // The estimate reads as 0.6 / 1.2 = 0.5.
    const statistics some{2.0f, {0.6f, 1.2f}, 3.0f};
    const row rows[] = {
        {"empty node, node set 0: no growth term", 0, {1.5f, 1.0f}, some, {}, 1.0f},
        {"learnt node, node set 0", 0, {1.5f, 1.0f}, some, {0.9f, 1.5f}, 0.5f},
        {"node set 0 with an empty observed value", 0, {}, some, {0.9f, 1.5f}, 0.25f},
        {"empty node, node set 1: weight grows without the rate", 1, {1.5f, 2.0f}, some, {}, 1.0f},
        {"learnt node, node set 1", 1, {-0.7f, 1.0f}, {1.5f, {0.2f, 0.5f}, 7.0f}, {0.4f, 2.0f}, 0.75f},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // The state goes into the slot of the node set under test and the other slot stays empty.
        const target t = r.node_set == 0 ? make_target(r.observed, r.state, {}) : make_target(r.observed, {}, r.state);
        node_set som;
        ai::construct_node_set(som);
        som.nodes[5] = r.node;
        float act[32] = {};
        act[5] = r.activation;
        ai::update_som_pairs(som, r.node_set, act, t);
        const cell_value want = expected_node(r.node_set, r.observed, r.state, r.node, r.activation);
        EXPECT_TRUE(same_pair(som.nodes[5], want)) << describe(som.nodes[5]) << " want " << describe(want);
        // The other 31 nodes had activation 0 and must still be empty pairs.
        for (int n = 0; n < 32; ++n) {
            if (n == 5) continue;
            EXPECT_TRUE(same_pair(som.nodes[n], cell_value{})) << "node " << n;
        }
    }
}

TEST(WeightPairRule, EmptyNodeOfNodeSetZeroTakesTheSampleAtTheRateSquared) {
    const statistics l0{2.0f, {0.6f, 1.2f}, 3.0f};
    const target t = make_target({1.5f, 1.0f}, l0, {});
    node_set som;
    ai::construct_node_set(som);
    float act[32] = {};
    act[0] = 1.0f;
    // The sample is computed apart from the update, with the same empty node and activation, so
    // the test isolates what the update does with it.
    const auto x = ai::learning_sample(0, t.cell_11.value, t.cell_11.l_prediction_0, cell_value{}, 1.0f);
    // Without this assertion a refused sample would be dereferenced below.
    ASSERT_TRUE(x.has_value());
    ai::update_som_pairs(som, 0, act, t);
    // The weight takes the rate once, on top of the FLT_MIN an empty pair starts from.
    EXPECT_EQ(som.nodes[0].weight, 1.0f * 1.0f * 0.8f + FLT_MIN);
    // The sum takes the rate twice, giving 0.64 of the sample, because the growth term and the old
    // sum are both zero here.
    EXPECT_EQ(som.nodes[0].weighted_sum, x->weighted_sum * 1.0f * 0.8f * 0.8f);
}

TEST(WeightPairRule, InactiveNodesStayBitForBit) {
    const target t = make_target({1.5f, 1.0f}, {2.0f, {0.6f, 1.2f}, 3.0f}, {2.0f, {0.6f, 1.2f}, 3.0f});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Nothing but an activation above zero may teach. NaN fails every ordered comparison, so a
    // guard that skips on "a <= 0" would let it through.
    const float inactive[] = {0.0f, -0.0f, -1.0f, nan};
    for (int node_set_index : {0, 1}) {
        node_set som;
        // Distinct nonempty pairs make a swapped or rewritten node visible, which empty ones might
        // hide.
        for (int n = 0; n < 32; ++n) som.nodes[n] = {0.1f * static_cast<float>(n), 1.0f + static_cast<float>(n)};
        const node_set before = som;
        float act[32];
        for (int n = 0; n < 32; ++n) act[n] = inactive[n % 4];
        ai::update_som_pairs(som, node_set_index, act, t);
        for (int n = 0; n < 32; ++n) {
            EXPECT_TRUE(same_pair(som.nodes[n], before.nodes[n])) << "node set " << node_set_index << " node " << n;
        }
    }
}

// A target that received no statistics this step, or damaged ones, teaches
// nothing: no node takes an infinity or a NaN.
TEST(WeightPairRule, AZeroOrNonFiniteDivisorOrResultLeavesTheNode) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct row {
        const char* name;
        int node_set;
        cell_value observed;
        statistics state;
    };
    // An infinite activation sum needs its own check: dividing by it gives a harmless-looking
    // sample of 0, and the node's weight would still grow, from 1 to 2 in node set 1. In the
    // residual row 3.0e38 / 1.0e-30 is far above the largest float and becomes infinite.
    const row rows[] = {
        {"node set 1, no statistics", 1, {1.5f, 1.0f}, {0.0f, {}, 0.0f}},
        {"node set 1, infinite activation sum", 1, {1.5f, 1.0f}, {inf, {}, 1.0f}},
        {"node set 1, NaN activation sum", 1, {1.5f, 1.0f}, {nan, {}, 1.0f}},
        // (sum + 1) - a * a / (a * v.w + p.w) = (-0.5 + 1) - 1 / 2 = 0
        {"node set 0, the others' share is zero", 0, {1.5f, 1.0f}, {-0.5f, {}, 1.0f}},
        {"node set 0, infinite activation sum", 0, {1.5f, 1.0f}, {inf, {}, 1.0f}},
        {"node set 1, a residual too large for a float", 1, {3.0e38f, 1.0f}, {1.0e-30f, {}, 1.0f}},
        {"node set 0, a NaN observed weight", 0, {1.5f, nan}, {2.0f, {}, 1.0f}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const target t = r.node_set == 0 ? make_target(r.observed, r.state, {}) : make_target(r.observed, {}, r.state);
        node_set som;
        ai::construct_node_set(som);
        // The node starts at {1, 1}, which yields the a * v.w + p.w = 2 used in the row for the
        // zero share.
        som.nodes[3] = {1.0f, 1.0f};
        float act[32] = {};
        act[3] = 1.0f;
        ai::update_som_pairs(som, r.node_set, act, t);
        // The weight must stay too, although its formula does not use the sample: a refused sample
        // cancels the whole update of the node.
        EXPECT_TRUE(same_pair(som.nodes[3], cell_value{1.0f, 1.0f})) << describe(som.nodes[3]);
    }
}

// Form 0 written out for the two active nodes of the eight-node point set,
// whose pairs start at {n/7, 1}; the sample x = {0.3, 2.0}, the rate 0.8:
//   weight' = x.w * a * 0.8 + p.w
//   c       = (weight' / p.w - 1) * p.s
//   sum'    = ((x.s * a * 0.8 - c) * 0.8 + p.s) + c
// node 1 (a = 0.5): weight 1.8, sum about 0.2617; node 6 (a = 1.0): weight
// 2.6, sum about 1.3234. The other nodes keep their pairs.
TEST(WeightPairRule, EightNodeFormLearnsTheGivenSampleByFormZero) {
    ai::som_classifier<pipelines::CS<2, 3, 1, 1>> som;
    ai::point_set_ctor(som, ai::eight_node_step);
    // The 16-byte alignment is stated because a plain float array on the stack does not promise
    // it.
    alignas(16) float act[8] = {0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    // The sample is handed in directly, so no target, estimate or activation sum takes part.
    ai::update_weight_pairs8(som, act, cell_value{0.3f, 2.0f});

    // The starting value is a product with the rounded constant, not a division by 7, since the
    // two can differ in the last bit and the comparison below is exact.
    const float s1 = 1.0f * 0.14285715f;
    const float w1 = 2.0f * 0.5f * 0.8f + 1.0f;
    const float c1 = (w1 / 1.0f - 1.0f) * s1;
    const float s6 = 6.0f * 0.14285715f;
    const float w6 = 2.0f * 1.0f * 0.8f + 1.0f;
    const float c6 = (w6 / 1.0f - 1.0f) * s6;
    cell_value want[8];
    for (int n = 0; n < 8; ++n) want[n] = {static_cast<float>(n) * 0.14285715f, 1.0f};
    want[1] = {((0.3f * 0.5f * 0.8f - c1) * 0.8f + s1) + c1, w1};
    want[6] = {((0.3f * 1.0f * 0.8f - c6) * 0.8f + s6) + c6, w6};
    // The expected pairs come from the same formula as the rule, so these two figures, worked out
    // by hand, guard against a slip in writing it down.
    EXPECT_NEAR(want[1].weighted_sum, 0.26171f, 1e-5f);
    EXPECT_NEAR(want[6].weighted_sum, 1.32343f, 1e-5f);
    for (int n = 0; n < 8; ++n) EXPECT_TRUE(same_pair(som.nodes[n], want[n])) << "node " << n << ": " << describe(som.nodes[n]);
}

}  // namespace
