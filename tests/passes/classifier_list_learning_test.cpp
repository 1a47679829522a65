// Learning of one classifier list: the claims, the training of the
// classifiers it holds, one new classifier per unclaimed candidate with an
// observed value, and the append with its segments (its lock between
// threads is in classifier_append_lock_test.cpp).
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "net/cells.h"
#include "passes/classifier_list_learning.h"
#include "tests/passes/bucket_cells.h"
#include "tests/support/float_bits.h"

namespace {

using namespace pass_tests;
using container_tests::same_pair;
using ai::cell_value;

using operants_list = ai::operant_assoc_cell_a<pipelines::CS<11, 2>>;  // 32 nodes, targets in pipeline 13
using inputs_list = ai::operant_assoc_cell_a<pipelines::CS<12, 2>>;    // 32 nodes, targets in the inputs
using cell_operants_list = ai::operant_assoc_cell_a<pipelines::CS<5, 2>>;  // 4 nodes
using cell_inputs_list = ai::operant_assoc_cell_a<pipelines::CS<6, 2>>;    // 4 nodes

// Activations with a few active nodes, 16-byte aligned as the passes keep them.
template <int N>
struct activations {
    alignas(16) float a[N] = {};
    activations() {
        a[1] = 1.0f;
        a[N - 2] = 0.5f;
    }
};

// The candidates for row d of a list's population, in population order.
template <class List>
std::vector<typename List::value_type::target_type*> candidates(std::int32_t d) {
    std::vector<typename List::value_type::target_type*> out;
    ai::for_each_population_delay_element<List>(d, [&out](auto& c) { out.push_back(&c); });
    return out;
}

template <class List>
std::vector<typename List::value_type::target_type*> targets(List& list) {
    std::vector<typename List::value_type::target_type*> out;
    ai::for_each_element(list, [&out](auto& c) { out.push_back(c.target); });
    return out;
}

template <class List>
void an_empty_list_gets_one_learnt_classifier_per_observed_candidate() {
    test_network net(3, 2);
    const std::int32_t d = 2;
    observe_all(d);
    List list;
    activations<List::value_type::N> act;
    ai::classifier_list_learn_pass(list, act.a, d);

    EXPECT_EQ(targets(list), candidates<List>(d));
    ai::for_each_element(list, [&act](auto& c) {
        // Learnt once: the active nodes have left the empty pair, and every
        // mixing weight is half its activation.
        EXPECT_GT(c.som_a.nodes[1].weight, FLT_MIN);
        EXPECT_GT(c.som_b.nodes[1].weight, FLT_MIN);
        EXPECT_TRUE(same_pair(c.som_a.nodes[0], cell_value{}));
        for (int n = 0; n < List::value_type::N; ++n) EXPECT_EQ(c.mix_weights[n], act.a[n] * 0.5f) << n;
    });
    // New classifiers do not claim their targets.
    for (auto* t : candidates<List>(d)) EXPECT_FALSE(t->flag);
    list.clear();
}

TEST(ClassifierListLearning, AnEmptyListGetsOneLearntClassifierPerObservedCandidateInPopulationOrder) {
    an_empty_list_gets_one_learnt_classifier_per_observed_candidate<operants_list>();
    an_empty_list_gets_one_learnt_classifier_per_observed_candidate<inputs_list>();
    an_empty_list_gets_one_learnt_classifier_per_observed_candidate<cell_operants_list>();
    an_empty_list_gets_one_learnt_classifier_per_observed_candidate<cell_inputs_list>();
}

TEST(ClassifierListLearning, OnlyCandidatesWithAnObservedValueGetAClassifier) {
    test_network net(4, 2);
    const std::int32_t d = 1;
    input_delay(0, d).cell_11.value = {1.0f, FLT_MIN};  // weight not above FLT_MIN
    input_delay(1, d).cell_11.value = {0.5f, 2.0f};
    input_delay(2, d).cell_11.value = {0.0f, std::numeric_limits<float>::quiet_NaN()};
    input_delay(3, d).cell_11.value = {0.5f, 1e-30f};  // a small weight counts
    input_delay(0, 0).cell_11.value = {1.0f, 1.0f};  // another row
    inputs_list list;
    activations<32> act;
    ai::classifier_list_learn_pass(list, act.a, d);
    EXPECT_EQ(targets(list), (std::vector<ai::delay_element<1>*>{&input_delay(1, d), &input_delay(3, d)}));
    list.clear();
}

TEST(ClassifierListLearning, ASecondPassAddsNoClassifierAndTrainsEachOnceMore) {
    test_network net(3, 2);
    const std::int32_t d = 3;
    observe_all(d, {0.75f, 1.0f});
    inputs_list list;
    activations<32> act;
    ai::classifier_list_learn_pass(list, act.a, d);
    std::vector<float> weights_after_first;
    ai::for_each_element(list, [&](auto& c) { weights_after_first.push_back(c.som_b.nodes[1].weight); });

    ai::classifier_list_learn_pass(list, act.a, d);
    EXPECT_EQ(targets(list), candidates<inputs_list>(d));
    std::size_t k = 0;
    ai::for_each_element(list, [&](auto& c) {
        // Node set 1 grows its weight by the observed weight x activation per lesson.
        EXPECT_EQ(c.som_b.nodes[1].weight, 1.0f * 1.0f + weights_after_first[k++]);
        EXPECT_EQ(c.mix_weights[1], (1.0f - 0.5f) * 0.5f + 0.5f);
    });
    // The classifiers of the list claim their targets.
    for (auto* t : candidates<inputs_list>(d)) EXPECT_TRUE(t->flag);
    list.clear();
}

TEST(ClassifierListLearning, ClaimsLeftByAnotherListDoNotStopCreation) {
    test_network net(3, 2);
    const std::int32_t d = 0;
    observe_all(d);
    for (auto* t : candidates<inputs_list>(d)) t->flag = true;
    inputs_list list;
    activations<32> act;
    ai::classifier_list_learn_pass(list, act.a, d);
    EXPECT_EQ(list.size(), 3);
    list.clear();
}

// A classifier whose target a damaged file lost is neither trained nor
// counted: its candidate still gets a classifier with a target.
TEST(ClassifierListLearning, AClassifierWithoutTargetTakesNoPart) {
    test_network net(3, 2);
    const std::int32_t d = 0;
    observe_all(d);
    operants_list list;
    auto& orphan = *list.emplace_back();
    orphan.mix_weights[1] = 0.25f;
    const auto before = orphan;
    activations<32> act;
    ai::classifier_list_learn_pass(list, act.a, d);
    ASSERT_EQ(list.size(), 2);
    const auto& kept = *list.at(0);
    EXPECT_EQ(kept.target, nullptr);
    EXPECT_EQ(kept.mix_weights[1], 0.25f);
    EXPECT_TRUE(same_pair(kept.som_a.nodes[1], before.som_a.nodes[1]));
    EXPECT_EQ(list.at(1)->target, &reference_delay(d));
    list.clear();
}

TEST(ClassifierListLearning, AMixingWeightWithoutActivationHalves) {
    test_network net(3, 2);
    observe_all(0);
    operants_list list;
    auto& c = ai::append_output_classifier_locked(list, reference_delay(0));
    c.mix_weights[7] = 0.625f;
    activations<32> act;
    ai::output_classifier_learn(c, act.a);
    EXPECT_EQ(c.mix_weights[7], 0.3125f);
    list.clear();
}

template <class List>
void an_append_at_full_capacity_starts_a_segment(std::int32_t capacity) {
    test_network net(3, 2);
    typename List::value_type::target_type* first = nullptr;
    ai::for_each_population_delay_element<List>(1, [&first](auto& t) {
        if (first == nullptr) first = &t;
    });
    auto& target = *first;
    List list;
    for (std::int32_t k = 0; k < capacity; ++k) ai::append_output_classifier_locked(list, target);
    ASSERT_EQ(list.segment_count, 1);
    auto* full = list.last;
    auto& c = ai::append_output_classifier_locked(list, target);
    EXPECT_EQ(list.segment_count, 2);
    EXPECT_EQ(list.size(), capacity + 1);
    EXPECT_EQ(full->count, capacity);
    EXPECT_EQ(list.last->prev, full);
    EXPECT_EQ(&c, list.last->slot(0));
    EXPECT_EQ(c.target, &target);
    EXPECT_TRUE(same_pair(c.som_a.nodes[0], cell_value{}));
    EXPECT_EQ(c.som_b.node_count, List::value_type::N);
    EXPECT_EQ(c.mix_weights[0], 0.0f);
    list.clear();
}

TEST(ClassifierListLearning, AnAppendAtFullCapacityStartsASegmentInSlotZero) {
    an_append_at_full_capacity_starts_a_segment<operants_list>(12);
    an_append_at_full_capacity_starts_a_segment<inputs_list>(12);
    an_append_at_full_capacity_starts_a_segment<cell_operants_list>(73);
    an_append_at_full_capacity_starts_a_segment<cell_inputs_list>(73);
}

}  // namespace
