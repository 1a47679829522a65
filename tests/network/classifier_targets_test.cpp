// A shrinking resize drops the classifiers that predict into the elements it
// removes, keeping the others in order with their targets: no target is left
// pointing into a released delay element (the sanitizer build reads them).
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "network/network.h"
#include "tests/network/network_test_support.h"

namespace {

using namespace net_tests;
using pc = ai::pipelines_collection;

// P selects the collection: 1 takes the inputs, and 13 or another number takes the pipeline-13
// elements. The pointer leads into the element's own storage, so it may be followed only while
// that element exists.
template <int P>
ai::delay_element<P>* delay_of(std::int32_t element, std::int32_t k) {
    if constexpr (P == 1) {
        return pc::input_element_at(element)->delay_block.delay_lines.at(k);
    } else {
        return pc::pipeline13_element_at(element)->delay_block.delay_lines.at(k);
    }
}

// Appends a classifier tagged with its first mixing weight.
template <class List, class Target>
void add(List& list, float tag, Target* target) {
    // The tag identifies a classifier after its neighbours have been removed, when its position in
    // the list no longer does.
    auto* c = list.emplace_back();
    c->mix_weights[0] = tag;
    c->target = target;
}

// The tags in list order; reads every target's cell, so a dangling one is a
// use after free under the sanitizer.
template <class List>
std::vector<float> tags(List& list) {
    // A classifier without a target still contributes its tag; only the read of the cell is left
    // out.
    std::vector<float> out;
    ai::for_each_element(list, [&out](const auto& c) {
        out.push_back(c.mix_weights[0]);
        if (c.target != nullptr) {
            // The volatile variable keeps the compiler from dropping a read whose result is not
            // used.
            volatile float seen = c.target->cell_11.value.weight;
            (void)seen;
        }
    });
    return out;
}

ai::output_element& output(std::int32_t i) { return *pc::output_element_at(i); }
auto& line_cell_of_output(std::int32_t i) {
    return *output(i).classifier.echolines.outputcells.operant_output_lines[2].at(1);
}

// The fixture starts with three inputs, two outputs and three pipeline-13 elements, so index 2 is
// the last one in both target collections. Members are initialised in the order of declaration, so
// the bucket references are bound after the network is constructed.
struct ClassifierTargets : ::testing::Test {
    network net;
    ai::classifier_bucket& first_bucket = pc::classifier_buckets->buckets[0][1][2][3][0];
    ai::classifier_bucket& last_bucket = pc::classifier_buckets->buckets[3][3][3][3][3];
    ClassifierTargets() {
        net.resize_pipeline1_level2(3);
        net.resize_pipeline3_level2(2);
        ai::numbered_resize(*pc::pipeline13_level2, 3);
    }
};

// Going from three inputs to two removes input 2, and with it tags 2, 4, 5 and 7. Tags 1, 3 and 8
// aim at inputs 0 and 1 and stay. Tag 6 aims at the pipeline-13 element with the same index 2,
// which shows that the kind of target counts and not just its number.
TEST_F(ClassifierTargets, ShrinkingTheInputsDropsTheClassifiersOfTheRemovedOnes) {
    add(first_bucket.inputs, 1, delay_of<1>(0, 0));
    add(first_bucket.inputs, 2, delay_of<1>(2, 1));
    add(first_bucket.inputs, 3, delay_of<1>(1, 3));
    add(first_bucket.inputs, 4, delay_of<1>(2, 3));
    add(last_bucket.inputs, 5, delay_of<1>(2, 0));
    add(first_bucket.operants, 6, delay_of<13>(2, 0));
    add(line_cell_of_output(1).assoc_line.inputs, 7, delay_of<1>(2, 2));
    add(line_cell_of_output(1).assoc_line.inputs, 8, delay_of<1>(0, 0));

    net.resize_pipeline1_level2(2);

    EXPECT_EQ(tags(first_bucket.inputs), (std::vector<float>{1, 3}));
    EXPECT_EQ(first_bucket.inputs.at(1)->target, delay_of<1>(1, 3)) << "targets move with their classifiers";
    EXPECT_EQ(tags(last_bucket.inputs), std::vector<float>{});
    EXPECT_EQ(tags(first_bucket.operants), std::vector<float>{6}) << "the pipeline-13 side is not touched";
    EXPECT_EQ(tags(line_cell_of_output(1).assoc_line.inputs), std::vector<float>{8});

    // A count of -1 must also drop the classifiers of inputs 0 and 1, while the one aimed at
    // pipeline 13 stays.
    net.resize_pipeline1_level2(-1);
    EXPECT_EQ(first_bucket.inputs.size(), 0);
    EXPECT_EQ(line_cell_of_output(1).assoc_line.inputs.size(), 0);
    EXPECT_EQ(tags(first_bucket.operants), std::vector<float>{6});
}

// Every second classifier aims at the removed input 2, so gaps open throughout all three segments.
// The 15 kept ones have to move forward over them, which leaves two segments in use.
TEST_F(ClassifierTargets, TheKeptClassifiersCloseUpAcrossSegments) {
    std::vector<float> kept;
    for (int n = 0; n < 30; ++n) {
        const bool keep = n % 2 == 0;
        add(first_bucket.inputs, static_cast<float>(n), delay_of<1>(keep ? 0 : 2, n % 4));
        if (keep) kept.push_back(static_cast<float>(n));
    }
    ASSERT_EQ(first_bucket.inputs.segment_count, 3);
    net.resize_pipeline1_level2(2);
    EXPECT_EQ(tags(first_bucket.inputs), kept);
    EXPECT_EQ(first_bucket.inputs.segment_count, 2) << "an emptied segment is released";
    for (std::int32_t i = 0; i < first_bucket.inputs.size(); ++i) {
        // The kept classifier at position i was added as n = 2 * i, so its delay element is (2 *
        // i) % 4. Position 3, for example, came from n = 6 and still points at delay element 2.
        EXPECT_EQ(first_bucket.inputs.at(i)->target, delay_of<1>(0, (2 * i) % 4)) << i;
    }
}

TEST_F(ClassifierTargets, CuttingThePipelineThirteenElementsToOneKeepsThoseOfTheFirst) {
    add(first_bucket.operants, 1, delay_of<13>(1, 0));
    add(first_bucket.operants, 2, delay_of<13>(0, 2));
    add(first_bucket.operants, 3, delay_of<13>(2, 3));
    add(line_cell_of_output(0).assoc_line.operants, 4, delay_of<13>(2, 1));
    add(line_cell_of_output(0).assoc_line.operants, 5, delay_of<13>(0, 1));
    add(first_bucket.inputs, 6, delay_of<1>(2, 0));

    // This call takes no count: the three pipeline-13 elements become one, so only targets in
    // element 0 survive. Tag 6 aims at input 2 and must be left alone.
    net.resize_pipeline13_level2_locked();

    EXPECT_EQ(pc::pipeline13_level2_count(), 1);
    EXPECT_EQ(tags(first_bucket.operants), std::vector<float>{2});
    EXPECT_EQ(tags(line_cell_of_output(0).assoc_line.operants), std::vector<float>{5});
    EXPECT_EQ(tags(first_bucket.inputs), std::vector<float>{6});
}

// The outputs go from 2 to 5 to 1 and the inputs grow from 3 to 4. None of these steps removes an
// element that a bucket classifier aims at, so both stay, and reading their tags also reads
// targets that must still be in place.
TEST_F(ClassifierTargets, GrowingAndShrinkingTheOutputsKeepEveryBucketClassifier) {
    add(first_bucket.inputs, 1, delay_of<1>(2, 0));
    add(first_bucket.operants, 2, delay_of<13>(2, 0));
    net.resize_pipeline3_level2(5);
    net.resize_pipeline3_level2(1);
    net.resize_pipeline1_level2(4);
    EXPECT_EQ(tags(first_bucket.inputs), std::vector<float>{1});
    EXPECT_EQ(tags(first_bucket.operants), std::vector<float>{2});
}

}  // namespace
