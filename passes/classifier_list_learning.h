// Learning of one list of output classifiers for one delay index d, and the
// growth of the list: every classifier learns from the activations and marks
// its target; then delay element d of every element of the list's population
// (classifier_claims.h) that has an observed value and is not marked gets a
// new classifier, which learns at once from the same activations.
//
// The same steps serve the two lists of each bucket of the classifier bucket
// table (32 nodes, d the bucket's row) and the two lists of each operant
// output line cell of an output element (4 nodes, d the line's index).
//
// Callers guarantee: `activations` holds one float per node; the learning
// statistics of the targets were gathered earlier in the same step; the
// population's lists are not changed meanwhile. Classifiers without a target
// (a file that lost them) take no part. Only the append locks (the recursive
// network lock) and allocates (one segment per 12 or 73 classifiers).
#pragma once

#include <cfloat>
#include <cstdint>

#include "containers/settings.h"
#include "net/cell_list.h"
#include "passes/classifier_claims.h"
#include "passes/weight_pair_rule.h"
#include "runtime/my_flexi_semaphore.h"

namespace ai {

// Both node sets of c learn from its target, then each mixing weight moves
// halfway (output_value_scale) towards its node's activation, active or not.
// The second node set and the mixing weights only while use_second_som is
// set. A classifier without a target is left alone.
template <class Classifier>
void output_classifier_learn(Classifier& c, const float* activations) noexcept {
    if (c.target == nullptr) return;
    update_som_pairs(c.som_a, 0, activations, *c.target);
    if (!use_second_som) return;
    update_som_pairs(c.som_b, 1, activations, *c.target);
    for (int n = 0; n < Classifier::N; ++n) {
        float& x = c.mix_weights[n];
        x = (activations[n] - x) * output_value_scale + x;
    }
}

// Appends a new classifier predicting t (empty node sets, zero mixing
// weights) under the network lock and returns it. A new segment is filled
// before it is linked, so the list holds only complete classifiers and stays
// walkable when the allocation fails.
template <class List>
typename List::value_type& append_output_classifier_locked(List& list, typename List::value_type::target_type& t) {
    myFlexiLock lock;
    auto* tail = list.last;
    const bool new_tail = tail == nullptr || tail->is_full();
    if (new_tail) tail = list.new_segment();
    auto& c = *tail->emplace_back();
    c.target = &t;
    if (new_tail) list.link_segment(tail);
    return c;
}

// A new classifier, learnt at once, for every unmarked delay element d of
// the population with an observed value (weight above FLT_MIN), in
// population order. The new classifiers do not mark their targets.
template <class List>
void create_classifiers_for_unclaimed(List& list, const float* activations, std::int32_t d) {
    for_each_population_delay_element<List>(d, [&](auto& candidate) {
        if (candidate.flag || !(candidate.cell_11.value.weight > FLT_MIN)) return;
        output_classifier_learn(append_output_classifier_locked(list, candidate), activations);
    });
}

// The learn step of one list: claims reset for d, every classifier learns
// and marks its target, then the unmarked delay elements get classifiers.
template <class List>
void classifier_list_learn_pass(List& list, const float* activations, std::int32_t d) {
    reset_claims<List>(d);
    for_each_element(list, [activations](auto& c) {
        if (c.target == nullptr) return;
        output_classifier_learn(c, activations);
        c.target->flag = true;
    });
    create_classifiers_for_unclaimed(list, activations, d);
}

}  // namespace ai
