// The two passes of a learning step over the bucket table: the learn pass
// creates one classifier per visited list and observed delay element and no
// second one; the echo-line prediction pass gathers predictions and
// statistics for the learn pass to read.
#include <cfloat>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "net/cells.h"
#include "passes/classifier_learn_passes.h"
#include "passes/prediction_accumulation.h"
#include "tests/passes/bucket_cells.h"
#include "tests/support/float_bits.h"

namespace {

using namespace pass_tests;
using container_tests::describe;
using container_tests::same_pair;
using ai::cell_value;

ai::weights_A<4>& output_line_record(std::int32_t o, std::int32_t d, std::int32_t r) {
    return record(output(o).classifier.echolines.outputcells.output_lines[d], r);
}
ai::weights_A<8>& input_line_record(std::int32_t i, std::int32_t d, std::int32_t e) {
    return record(input(i).input_cell.classifier.echolines.outputcells.output_lines[d], e);
}

struct bucket_census {
    std::int32_t buckets_with_classifiers = 0;
    std::int32_t classifiers = 0;
    std::int32_t wrong_targets = 0;  // not delay element d of the list's population
};

// Counts the classifiers and checks that every one targets delay element d
// of its bucket's row d, each population element once per list.
bucket_census take_census() {
    bucket_census out;
    std::int32_t n = 0;
    pc::for_each_classifier_bucket([&](ai::classifier_bucket& b) {
        const std::int32_t d = n++ / 256;
        const std::int32_t count = b.operants.size() + b.inputs.size();
        out.classifiers += count;
        out.buckets_with_classifiers += count > 0 ? 1 : 0;
        if (count == 0) return;
        std::vector<void*> want{&reference_delay(d)};
        std::vector<void*> got;
        ai::for_each_element(b.operants, [&got](auto& c) { got.push_back(c.target); });
        for (std::int32_t i = 0; i < pc::pipeline1_level2_count(); ++i) want.push_back(&input_delay(i, d));
        ai::for_each_element(b.inputs, [&got](auto& c) { got.push_back(c.target); });
        if (got != want) ++out.wrong_targets;
    });
    return out;
}

// Output 0 has records 0 and 2 in every output line, input i records i..3:
// per row d the visited pairs (r, i, e) are r 0 with every (i, e >= i) and
// r 2 with every (i, e >= 2).
void fill_visited_lines() {
    for (std::int32_t d = 0; d < 4; ++d) {
        output_line_record(0, d, 0)[1] = 1.0f;
        output_line_record(0, d, 2)[3] = 0.5f;
        for (std::int32_t i = 0; i < 3; ++i)
            for (std::int32_t e = i; e < 4; ++e) input_line_record(i, d, e)[e] = 1.0f;
    }
}
constexpr std::int32_t visited_per_row = (4 + 3 + 2) + (2 + 2 + 2);

TEST(ClassifierBucketLearnPass, AFreshNetworkGetsOneClassifierPerVisitedListAndObservedTarget) {
    test_network net(3, 2);
    fill_visited_lines();
    for (std::int32_t d = 0; d < 4; ++d) observe_all(d);
    ai::classifier_bucket_learn_pass();
    bucket_census first = take_census();
    EXPECT_EQ(first.buckets_with_classifiers, 4 * visited_per_row);
    EXPECT_EQ(first.classifiers, 4 * visited_per_row * 4);
    EXPECT_EQ(first.wrong_targets, 0);

    ai::classifier_bucket_learn_pass();
    bucket_census second = take_census();
    EXPECT_EQ(second.classifiers, first.classifiers);
    EXPECT_EQ(second.wrong_targets, 0);
}

TEST(ClassifierBucketLearnPass, UnobservedTargetsAndEmptyRecordsCreateNothing) {
    test_network net(3, 2);
    fill_visited_lines();
    ai::classifier_bucket_learn_pass();  // nothing observed
    EXPECT_EQ(take_census().classifiers, 0);

    for (std::int32_t d = 0; d < 4; ++d) {
        observe_all(d);
        for (std::int32_t r = 0; r < 4; ++r) output_line_record(0, d, r) = ai::weights_A<4>{};
    }
    ai::classifier_bucket_learn_pass();  // no output record to learn from
    EXPECT_EQ(take_census().classifiers, 0);
}

TEST(ClassifierBucketLearnPass, NothingHappensWithoutABucketTable) {
    test_network net(3, 2);
    fill_visited_lines();
    reference_delay(0).cell_11.value = {1.0f, 1.0f};
    ai::classifier_bucket_table* table = pc::classifier_buckets;
    pc::classifier_buckets = nullptr;
    ai::classifier_bucket_learn_pass();
    ai::classifier_bucket_echoline_prediction_pass();
    pc::classifier_buckets = table;
    EXPECT_EQ(take_census().classifiers, 0);
    EXPECT_EQ(reference_delay(0).cell_11.l_prediction_0.scalar_b, 0.0f);
}

// One visited bucket, [1][0][0][0][0]: its inputs list holds a classifier
// for input 0; input 1 is observed, input 2 is not, the pipeline-13 element
// is observed and no classifier targets it.
TEST(ClassifierBucketEcholinePredictionPass, ClassifiersPredictAndUntargetedObservedElementsGetDefaultStatistics) {
    test_network net(3, 2);
    const std::int32_t d = 1;
    output_line_record(0, d, 0)[2] = 1.0f;
    input_line_record(0, d, 0)[4] = 0.5f;  // node 8 x 2 + 4 = 20, activation 0.5
    input_delay(0, d).cell_11.value = {1.0f, 2.0f};
    input_delay(1, d).cell_11.value = {1.0f, 2.0f};
    reference_delay(d).cell_11.value = {3.0f, 1.0f};
    auto& c = *bucket(d, 0, 0, 0, 0).inputs.emplace_back();
    ai::emplace_output_classifier(c);
    c.target = &input_delay(0, d);
    c.som_a.nodes[20] = {0.6f, 1.0f};

    ai::classifier_bucket_echoline_prediction_pass();

    const auto& targeted = input_delay(0, d).cell_11;
    cell_value want{};
    ai::add_weighted_pair(want, {0.6f, 1.0f}, 0.5f);
    ai::add_weighted_pair(want, cell_value{}, 0.0f);
    EXPECT_TRUE(same_pair(targeted.prediction, want)) << describe(targeted.prediction);
    EXPECT_EQ(targeted.l_prediction_0.scalar_b, 1.0f);
    EXPECT_EQ(targeted.l_prediction_0.scalar_a, 0.5f * 0.5f / (0.5f * 2.0f + 1.0f));
    // Default statistics: one empty classifier with activation 1.0.
    auto check_default = [](const auto& untargeted) {
        const float weight = untargeted.value.weight + FLT_MIN;
        EXPECT_EQ(untargeted.l_prediction_0.scalar_b, 1.0f);
        EXPECT_EQ(untargeted.l_prediction_1.scalar_b, 1.0f);
        EXPECT_EQ(untargeted.l_prediction_0.scalar_a, 1.0f / weight);
        EXPECT_TRUE(same_pair(untargeted.prediction, cell_value{}));
    };
    check_default(input_delay(1, d).cell_11);
    check_default(reference_delay(d).cell_11);
    EXPECT_EQ(input_delay(2, d).cell_11.l_prediction_0.scalar_b, 0.0f);
    bucket(d, 0, 0, 0, 0).inputs.clear();
}

}  // namespace
