/*
 * Both passes give every bucket that the echo-line walk visits to list-level code, together with
 * the walk's activations and row index d. They meet in the classifiers' targets: the prediction
 * pass gathers there the learning statistics that the learn pass trains from, so within a step it
 * has to run first.
 */
#include "passes/classifier_learn_passes.h"

#include "passes/classifier_bucket_passes.h"
#include "passes/classifier_bucket_walk.h"
#include "passes/classifier_list_learning.h"
#include "passes/learning_statistics.h"
#include "passes/pass_mode.h"

namespace ai {

void classifier_bucket_echoline_prediction_pass() {
    classifier_bucket_table* const table = pipelines_collection::classifier_buckets;
    if (table == nullptr) return;
    walk_classifier_buckets<bucket_walk::echolines, false>(
        *table, [](classifier_bucket& bucket, const weights_A<32>& activations, std::int32_t d) {
            predict_bucket(bucket, pass_mode_echo_lines, activations);
            classifier_list_statistics_pass(bucket.operants, d, pass_mode_echo_lines);
            classifier_list_statistics_pass(bucket.inputs, d, pass_mode_echo_lines);
        });
}

void classifier_bucket_learn_pass() {
    classifier_bucket_table* const table = pipelines_collection::classifier_buckets;
    if (table == nullptr) return;
    walk_classifier_buckets<bucket_walk::echolines, false>(
        *table, [](classifier_bucket& bucket, const weights_A<32>& activations, std::int32_t d) {
            // The list code reads one plain float per node, here the 32 lanes of the activations.
            classifier_list_learn_pass(bucket.operants, activations.array.data(), d);
            classifier_list_learn_pass(bucket.inputs, activations.array.data(), d);
        });
}

}  // namespace ai
