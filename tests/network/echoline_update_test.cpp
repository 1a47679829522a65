// The echo-line update that opens the learning pass, over the whole network.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstdint>

#include "network/network.h"
#include "tests/network/network_test_support.h"

namespace {

using namespace net_tests;
using pc = ai::pipelines_collection;

// The update alone and the entries that open with it: the learning pass
// (whose classifiers then learn from what it gathered) and the step's setup.
TEST(EcholineUpdate, LoadsEveryBlockFromItsOutputLinesAndGathersTheStatistics) {
    struct entry {
        const char* what;
        void (*run)(network&);
    };
    const entry entries[] = {
        {"update", [](network& n) { n.update_echoline_cells(); }},
        {"learning pass", [](network& n) { n.learn_pass(); }},
        {"setup and update", [](network& n) { n.fpu_setup_and_echo_update(); }},
    };
    for (const entry& run : entries) {
        SCOPED_TRACE(run.what);
        network net;
        populate(net);
        // Output 1: a record in output line 2 and one classifier of input 2's
        // delay element 2 in cell 0 of operant line 2 (node 0 = {3, 1}).
        auto& block = pc::output_element_at(1)->classifier.echolines;
        block.outputcells.output_lines[2].at(0)->value[0] = 1.0f;
        auto& target = *pc::input_element_at(2)->delay_block.delay_lines.at(2);
        auto* c = block.outputcells.operant_output_lines[2].at(0)->assoc_line.inputs.emplace_back();
        c->som_a.nodes[0] = {3.0f, 1.0f};
        c->target = &target;
        // Observed: delay element 2 of input 0.
        auto& unclaimed = *pc::input_element_at(0)->delay_block.delay_lines.at(2);
        unclaimed.cell_11.value = {1.0f, 1.0f};

        run.run(net);

        pc::for_each_input_element([](ai::input_element& e) {
            EXPECT_EQ(e.input_cell.classifier.echolines.outputcells.state, ai::echoline_source::output_lines);
        });
        pc::for_each_output_element([](ai::output_element& e) {
            EXPECT_EQ(e.classifier.echolines.outputcells.state, ai::echoline_source::output_lines);
        });
        EXPECT_EQ(target.cell_11.prediction.weighted_sum, 3.0f);
        EXPECT_EQ(target.cell_11.prediction.weight, 1.0f);
        EXPECT_TRUE(target.flag);
        // D = 1 + FLT_MIN: one default term, from the claim walk of cell 0's
        // second list.
        EXPECT_EQ(unclaimed.cell_11.l_prediction_0.scalar_b, 1.0f);
        EXPECT_EQ(unclaimed.cell_11.l_prediction_0.scalar_a, 1.0f);
        EXPECT_EQ(unclaimed.cell_11.l_prediction_0.value.weight, 1.0f);
    }
}

// The operant network's update ends with the bucket table: a classifier in
// the bucket of output 0's record 1 and input 1's record 3 of output line 1
// predicts into its target's cell_11.
TEST(EcholineUpdate, TheOperantNetworkAlsoGathersFromTheBucketTable) {
    network net;
    populate(net);
    pc::output_element_at(0)->classifier.echolines.outputcells.output_lines[1].at(1)->value[0] = 1.0f;
    pc::input_element_at(1)->input_cell.classifier.echolines.outputcells.output_lines[1].at(3)->value[0] = 1.0f;
    auto& target = *pc::pipeline13_element_at(0)->delay_block.delay_lines.at(1);
    auto& bucket = pc::classifier_buckets->buckets[1][0][1][1][3];
    auto* c = bucket.operants.emplace_back();
    c->som_a.nodes[0] = {2.0f, 1.0f};
    c->target = &target;

    net.update_echoline_cells();

    EXPECT_EQ(target.cell_11.prediction.weighted_sum, 2.0f);
    EXPECT_EQ(target.cell_11.prediction.weight, 1.0f);
    EXPECT_EQ(target.cell_11.l_prediction_0.scalar_b, 1.0f);
}

}  // namespace
