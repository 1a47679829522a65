// The net step: its walk order over the three lists, absent and empty lists,
// the pair an output cell encodes, and what one step changes in each cell.
#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pass_test_network.h"
#include "passes/net_step.h"
#include "passes/ring_records.h"
#include "tests/support/float_bits.h"

namespace {

using ai::cell_value;
using container_tests::same_pair;
using pc = ai::pipelines_collection;

// Records the walk as "i0 i1 o0 p0 ...".
struct recording_work {
    // Each visit appends a letter and the element's own index, followed by a space; expected
    // strings therefore end in a space too.
    std::string walk;
    void input(ai::input_element& e) { walk += "i" + std::to_string(e.index) + " "; }
    void output(ai::output_element& e) { walk += "o" + std::to_string(e.index) + " "; }
    void pipeline13(ai::pipeline13_element& e) { walk += "p" + std::to_string(e.index) + " "; }
};

// Several inputs and outputs are needed to see both the order of the lists and the order within
// each.
TEST(NetStep, WalksInputsThenOutputsThenPipeline13InListOrder) {
    pass_tests::test_network net(3, 2);
    recording_work work;
    ai::walk_net_step(work);
    EXPECT_EQ(work.walk, "i0 i1 i2 o0 o1 p0 ");
}

// Each network lives in its own block, so it is gone before the next one is built and before the
// final part, which needs the roots unset.
TEST(NetStep, EmptyListsAreSkipped) {
    {
        pass_tests::test_network net(0, 2);
        recording_work work;
        ai::walk_net_step(work);
        EXPECT_EQ(work.walk, "o0 o1 p0 ");
    }
    {
        pass_tests::test_network net(2, 0);
        // The list object remains with no elements, a different case from the null root checked at
        // the end.
        pc::pipeline13_level2->resize(0, true, false);  // an empty segment stays
        recording_work work;
        ai::walk_net_step(work);
        EXPECT_EQ(work.walk, "i0 i1 ");
        // Nothing is compared here: the real step only has to get through the empty list.
        ai::net_step_cells();
    }
    // An ASSERT, because the rest would not test absent lists if a root were still set.
    ASSERT_EQ(pc::pipeline1_level2, nullptr);  // no roots at all
    recording_work work;
    ai::walk_net_step(work);
    EXPECT_EQ(work.walk, "");
    ai::net_step_cells();
}

TEST(NetStep, OutputCellEncodesItsValueOrPredictionPlusTrial) {
    struct row {
        const char* name;
        cell_value value, prediction, trial;
        float lanes[4];
    };
    // Pairs are {weighted sum, weight}, and the value is their quotient: 0.0 lights lane 0, 0.25
    // and 0.5 light lane 1, and 1.0 lights lanes 1 to 3. The third row's own pair gives 1.0 where
    // prediction plus trial would give 0.0; the last gives 1 / 2 = 0.5 where the sum {2.0, 2.0}
    // would give 1.0. So each row shows which source was used.
    const row rows[] = {
        // {0.0, 3.0} + {1.0, 1.0} = {1.0, 4.0}, value 0.25: the weights pool the values (value_add
        // would give 1.0 and lanes 1 to 3).
        {"no value: prediction plus trial", {0.0f, FLT_MIN}, {0.0f, 3.0f}, {1.0f, 1.0f}, {0, 1, 0, 0}},
        {"nothing at all: {0.0, 2 FLT_MIN}, value 0.0", {0.0f, FLT_MIN}, {0.0f, FLT_MIN}, {0.0f, FLT_MIN},
         {1, 0, 0, 0}},
        {"a value of the least weight above FLT_MIN", {2.0f * FLT_MIN, 2.0f * FLT_MIN}, {0.0f, 1.0f}, {0.0f, 1.0f},
         {0, 1, 1, 1}},
        {"a value", {1.0f, 2.0f}, {1.0f, 1.0f}, {1.0f, 1.0f}, {0, 1, 0, 0}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new network for each row, so that the ring position below is that of a first step.
        pass_tests::test_network net(0, 1);
        ai::output_element& e = *pc::output_element_at(0);
        e.predicted_cell.value = r.value;
        e.predicted_cell.prediction = r.prediction;
        e.converging_cell.trial_value = r.trial;
        ai::net_step_cells();
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(e.classifier.activation[i], r.lanes[i]) << i;
        EXPECT_EQ(e.classifier.echolines.ring.position, 0);
        // After the first step the ring's record 0 has no nonzero lane, although the activation
        // just encoded does.
        EXPECT_FALSE(ai::any_lane_nonzero4(ai::ring_record(e.classifier.echolines.ring, 0)));
        // The step reads the value and the trial to encode them but must leave both as they were.
        EXPECT_TRUE(same_pair(e.predicted_cell.value, r.value));
        EXPECT_TRUE(same_pair(e.converging_cell.trial_value, r.trial));
    }
}

TEST(NetStep, OneStepMovesEveryRingByOne) {
    pass_tests::test_network net(3, 2);
    // The inputs hold 0.0, 1.0 and 2.0, each with weight 1.
    for (std::int32_t i = 0; i < 3; ++i) pc::input_element_at(i)->input_cell.value = {static_cast<float>(i), 1.0f};
    pc::pipeline13_element_at(0)->reference_cell.value = {0.5f, 1.0f};
    ai::net_step_cells();
    // A first step leaves the position at 0, so it takes a second to see the rings advance to 1.
    ai::net_step_cells();
    for (std::int32_t i = 0; i < 3; ++i) {
        const ai::input_element& e = *pc::input_element_at(i);
        EXPECT_EQ(e.delay_block.ring.position, 1);
        EXPECT_EQ(e.input_cell.classifier.echolines.ring.position, 1);
        // Input 0, at 0.0, lights lane 0. Inputs 1 and 2 both light lane 7, so 2.0 shares the last
        // lane with 1.0.
        EXPECT_EQ(e.input_cell.classifier.activation[i == 0 ? 0 : 7], 1.0f);
    }
    for (std::int32_t o = 0; o < 2; ++o) EXPECT_EQ(pc::output_element_at(o)->classifier.echolines.ring.position, 1);
    ai::pipeline13_element& p = *pc::pipeline13_element_at(0);
    EXPECT_EQ(p.delay_block.ring.position, 1);
    // Twice the reference pair {0.5, 1.0}: the sum and the weight both double, and the value stays
    // 0.5.
    EXPECT_TRUE(same_pair(p.delay_block.delay_lines.at(1)->cell_11.value, {1.0f, 2.0f}));
}

}  // namespace
