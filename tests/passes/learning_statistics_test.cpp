#include "passes/learning_statistics.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "pass_test_network.h"
#include "tests/passes/bucket_cells.h"
#include "tests/passes/owned_list.h"
#include "tests/support/float_bits.h"

namespace {

using ai::cell_value;
using container_tests::same_pair;
using pass_tests::input_delay;
using pass_tests::owned_list;
using pass_tests::reference_delay;
using pc = ai::pipelines_collection;
// Lists whose population is the input elements (pipeline 6: an operant
// line cell's second list; pipeline 12: a bucket's second list) and the
// pipeline-13 elements (pipeline 5).
using input_side_list = ai::operant_assoc_cell_a<pipelines::CS<6, 2>>;
using bucket_input_list = ai::operant_assoc_cell_a<pipelines::CS<12, 2>>;
using operant_side_list = ai::operant_assoc_cell_a<pipelines::CS<5, 2>>;

template <class List>
void add_classifier(List& list, typename List::value_type::target_type* target) {
    list.emplace_back()->target = target;
}

struct statistics_look {
    float activation_sum;
    float estimate_weight;
    float term_count;
};

template <int K>
statistics_look look(const ai::l_prediction_state_struct_templ<cell_value, K>& l) {
    EXPECT_EQ(l.value.weighted_sum, 0.0f) << "the default statistics keep the estimate's value 0";
    return {l.scalar_a, l.value.weight, l.scalar_b};
}

bool operator==(const statistics_look& a, const statistics_look& b) {
    return a.activation_sum == b.activation_sum && a.estimate_weight == b.estimate_weight &&
           a.term_count == b.term_count;
}

void PrintTo(const statistics_look& s, std::ostream* out) {
    *out << "{sum " << s.activation_sum << ", weight " << s.estimate_weight << ", terms " << s.term_count << "}";
}

const statistics_look nothing{0.0f, FLT_MIN, 0.0f};

class ClaimWalk : public ::testing::Test {
protected:
    // Three inputs; delay element 2 of inputs 0 and 2 observed with weight 2,
    // of input 1 empty; the pipeline-13 element's delay element 2 observed.
    ClaimWalk() : net(3, 1) {
        input_delay(0, 2).cell_11.value = {1.0f, 2.0f};
        input_delay(2, 2).cell_11.value = {-3.0f, 2.0f};
        reference_delay(2).cell_11.value = {1.0f, 2.0f};
    }

    pass_tests::test_network net;
};

TEST_F(ClaimWalk, UnclaimedObservedElementsGetOneDefaultTermPerWalk) {
    owned_list<input_side_list> empty_list;
    ai::classifier_list_statistics_pass(empty_list, 2, ai::pass_mode_echo_lines);
    ai::classifier_list_statistics_pass(empty_list, 2, ai::pass_mode_echo_lines);

    // D = 2 + FLT_MIN = 2: 1/D and D per walk, one term per walk.
    const statistics_look twice{1.0f, 4.0f, 2.0f};
    for (const std::int32_t i : {0, 2}) {
        EXPECT_EQ(look(input_delay(i, 2).cell_11.l_prediction_0), twice) << "input " << i;
        EXPECT_EQ(look(input_delay(i, 2).cell_11.l_prediction_1), twice) << "input " << i;
        EXPECT_PRED2(same_pair, input_delay(i, 2).cell_11.prediction, cell_value{}) << "input " << i;
    }
    EXPECT_EQ(look(input_delay(1, 2).cell_11.l_prediction_0), nothing) << "no observed value";
    EXPECT_EQ(look(input_delay(0, 1).cell_11.l_prediction_0), nothing) << "another delay index";
    EXPECT_EQ(look(reference_delay(2).cell_11.l_prediction_0), nothing) << "another population";
}

TEST_F(ClaimWalk, TargetedElementsAreClaimedAndGetNoDefault) {
    owned_list<bucket_input_list> list;
    add_classifier(list, &input_delay(0, 2));
    add_classifier(list, nullptr);
    input_delay(2, 2).flag = true;  // a claim left from another list
    reference_delay(2).flag = true;

    ai::classifier_list_statistics_pass(list, 2, ai::pass_mode_echo_lines);

    EXPECT_TRUE(input_delay(0, 2).flag);
    EXPECT_FALSE(input_delay(2, 2).flag);
    EXPECT_FALSE(input_delay(1, 2).flag);
    EXPECT_TRUE(reference_delay(2).flag) << "the other population's claims stay apart";
    EXPECT_EQ(look(input_delay(0, 2).cell_11.l_prediction_0), nothing);
    EXPECT_EQ(look(input_delay(2, 2).cell_11.l_prediction_0), (statistics_look{0.5f, 2.0f, 1.0f}));
}

TEST_F(ClaimWalk, TheTwoListsOfACellClaimTheirOwnPopulations) {
    owned_list<operant_side_list> first;
    owned_list<input_side_list> second;
    add_classifier(first, &reference_delay(2));
    add_classifier(second, &input_delay(2, 2));

    ai::classifier_list_statistics_pass(first, 2, ai::pass_mode_echo_lines);
    ai::classifier_list_statistics_pass(second, 2, ai::pass_mode_echo_lines);

    EXPECT_TRUE(reference_delay(2).flag);
    EXPECT_TRUE(input_delay(2, 2).flag);
    EXPECT_FALSE(input_delay(0, 2).flag);
    EXPECT_EQ(look(reference_delay(2).cell_11.l_prediction_0), nothing);
    EXPECT_EQ(look(input_delay(2, 2).cell_11.l_prediction_0), nothing);
    EXPECT_EQ(look(input_delay(0, 2).cell_11.l_prediction_0), (statistics_look{0.5f, 2.0f, 1.0f}));
}

TEST_F(ClaimWalk, OtherModesClaimButGatherNothing) {
    owned_list<input_side_list> list;
    add_classifier(list, &input_delay(2, 2));
    for (const std::int32_t mode : {0, 1, 3}) {
        ai::classifier_list_statistics_pass(list, 2, mode);
        EXPECT_TRUE(input_delay(2, 2).flag) << "mode " << mode;
        EXPECT_EQ(look(input_delay(0, 2).cell_11.l_prediction_0), nothing) << "mode " << mode;
    }
}

TEST_F(ClaimWalk, WithoutTheSecondNodeSetOnlyTheFirstStateGains) {
    owned_list<input_side_list> list;
    ai::classifier_list_statistics_pass<false>(list, 2, ai::pass_mode_echo_lines);
    EXPECT_EQ(look(input_delay(0, 2).cell_11.l_prediction_0), (statistics_look{0.5f, 2.0f, 1.0f}));
    EXPECT_EQ(look(input_delay(0, 2).cell_11.l_prediction_1), nothing);
}

TEST_F(ClaimWalk, ElementsWithoutTheDelayElementAreSkipped) {
    // A delay line cut to two elements, as a damaged file could leave it.
    pc::input_element_at(0)->delay_block.delay_lines.resize(2, true, true);
    owned_list<input_side_list> list;
    ai::classifier_list_statistics_pass(list, 2, ai::pass_mode_echo_lines);
    ai::classifier_list_statistics_pass(list, 7, ai::pass_mode_echo_lines);
    ai::classifier_list_statistics_pass(list, -1, ai::pass_mode_echo_lines);
    EXPECT_EQ(look(input_delay(2, 2).cell_11.l_prediction_0), (statistics_look{0.5f, 2.0f, 1.0f}));
}

// An output element's block whose output line 1 holds the records 0.5 in
// lane 0, all +0.0, -0.0 in lane 0, and 0.25 in lane 1; its other lines
// hold nothing. Delay element 1 of both inputs and of the pipeline-13 element
// is observed with weight 2. Cell 0 of operant line 1 will have, in its
// second list, one classifier of input 0 (node 0 = {1, 1}).
class OutputBlockStatistics : public ::testing::Test {
protected:
    OutputBlockStatistics() : net(2, 1) {
        auto& line = block().outputcells.output_lines[1];
        line.at(0)->value[0] = 0.5f;
        line.at(2)->value[0] = -0.0f;
        line.at(3)->value[1] = 0.25f;
        input_delay(0, 1).cell_11.value = {1.0f, 2.0f};
        input_delay(1, 1).cell_11.value = {1.0f, 2.0f};
        reference_delay(1).cell_11.value = {1.0f, 2.0f};
        auto* c = block().outputcells.operant_output_lines[1].at(0)->assoc_line.inputs.emplace_back();
        c->som_a.nodes[0] = {1.0f, 1.0f};
        c->target = &input_delay(0, 1);
    }
    static ai::output_echoline_block& block() { return pc::output_element_at(0)->classifier.echolines; }

    pass_tests::test_network net;
};

TEST_F(OutputBlockStatistics, RecordsPredictAndEveryCellWithARecordRunsBothClaimWalks) {
    ai::operant_echoline_outputcells_step(block());

    EXPECT_EQ(block().outputcells.state, ai::echoline_source::output_lines);
    EXPECT_EQ(block().outputcells.operant_output_lines[1].at(3)->value[1], 0.25f) << "loaded from output line 1";

    // Cell 0's classifier (a = 0.5): prediction 0.5 x 1 with weight 0.5; in l0
    // D = 0.5 x 2 + 1, in l1 (empty SOM 2 pair) D = 0.5 x 2 + FLT_MIN.
    ai::delay_element<1>& claimed = input_delay(0, 1);
    EXPECT_PRED2(same_pair, claimed.cell_11.prediction, (cell_value{0.25f, 0.5f}));
    // Cells 2 (-0.0) and 3 run the claim walk of their empty second lists:
    // two default terms of D = 2 each on top.
    EXPECT_EQ(claimed.cell_11.l_prediction_0.scalar_a, 0.125f + 0.5f + 0.5f);
    EXPECT_PRED2(same_pair, claimed.cell_11.l_prediction_0.value, (cell_value{0.25f * 6.0f, 6.0f}));
    EXPECT_EQ(claimed.cell_11.l_prediction_0.scalar_b, 3.0f);
    EXPECT_EQ(look(claimed.cell_11.l_prediction_1), (statistics_look{0.25f + 0.5f + 0.5f, 5.0f, 3.0f}));

    // Unclaimed in every walk of cells 0, 2 and 3; cell 1 (+0.0) runs none.
    const statistics_look three_defaults{1.5f, 6.0f, 3.0f};
    EXPECT_EQ(look(input_delay(1, 1).cell_11.l_prediction_0), three_defaults);
    EXPECT_EQ(look(reference_delay(1).cell_11.l_prediction_1), three_defaults);
    EXPECT_PRED2(same_pair, input_delay(1, 1).cell_11.prediction, cell_value{});
    for (const std::int32_t k : {0, 2, 3}) {
        EXPECT_EQ(look(input_delay(1, k).cell_11.l_prediction_0), nothing) << "delay index " << k;
    }
}

TEST_F(OutputBlockStatistics, AnInputBlockOnlyLoadsItsOperantLines) {
    auto& in = pc::input_element_at(0)->input_cell.classifier.echolines;
    in.outputcells.output_lines[2].at(1)->value[5] = 3.0f;
    ai::operant_echoline_outputcells_step64(in);
    EXPECT_EQ(in.outputcells.state, ai::echoline_source::output_lines);
    EXPECT_EQ(in.outputcells.operant_output_lines[2].at(1)->value[5], 3.0f);
    EXPECT_EQ(look(input_delay(0, 1).cell_11.l_prediction_0), nothing);
}

}  // namespace
