/*
 * Adds the classifiers' predictions into their targets by walking the bucket table.
 * classifier_bucket_pass picks a walk from the mode and the latest_input flag, and each walk hands
 * its buckets with their 32 activations to predict_bucket. The sparse pass visits the current
 * records in the same way, but finds the active nodes of a bucket once from the two records. Both
 * entry points use the shared table and return at once when there is none.
 */
#include "passes/classifier_bucket_passes.h"

#include "net/cell_list.h"
#include "passes/classifier_bucket_walk.h"
#include "passes/pass_mode.h"
#include "passes/prediction_accumulation.h"

namespace ai {

// Operants come before inputs because float sums depend on the order of the additions;
// sparse_current_walk keeps the same order.
void predict_bucket(classifier_bucket& bucket, std::int32_t mode, const weights_A<32>& activations) noexcept {
    const float* a = activations.array.data();
    auto predict = [mode, a](const auto& c) { output_classifier_accumulate_prediction(c, mode, a); };
    for_each_element(bucket.operants, predict);
    for_each_element(bucket.inputs, predict);
}

namespace {

// A bucket without classifiers has nothing to add.
template <bucket_walk Walk>
void predicting_walk(classifier_bucket_table& table, std::int32_t mode) {
    walk_classifier_buckets<Walk, true>(
        table, [mode](classifier_bucket& bucket, const weights_A<32>& activations, std::int32_t) {
            predict_bucket(bucket, mode, activations);
        });
}

template <bucket_walk Walk>
void sparse_current_walk(classifier_bucket_table& table) {
    // This work takes the two records themselves, so the walk does not form the 32 products for
    // it.
    walk_classifier_buckets<Walk, true>(table, [](classifier_bucket& bucket, const weights_A<4>& output,
                                                  const weights_A<8>& input, std::int32_t) {
        const active_nodes<32> active(output.array.data(), input.array.data());
        if (active.count == 0) return;
        auto predict = [&active](const auto& c) { output_classifier_accumulate_current(c, active); };
        for_each_element(bucket.operants, predict);
        for_each_element(bucket.inputs, predict);
    });
}

}  // namespace

void classifier_bucket_pass_current_sparse(bool latest_input) {
    classifier_bucket_table* const table = pipelines_collection::classifier_buckets;
    if (table == nullptr) return;
    latest_input ? sparse_current_walk<bucket_walk::current_latest_input>(*table)
                 : sparse_current_walk<bucket_walk::current>(*table);
}

void classifier_bucket_pass(std::int32_t mode, bool latest_input) {
    classifier_bucket_table* const table = pipelines_collection::classifier_buckets;
    if (table == nullptr) return;
    switch (mode) {
        case pass_mode_history:
            latest_input ? classifier_bucket_pass_history_latest_input(*table) : classifier_bucket_pass_history(*table);
            return;
        case pass_mode_echo_lines:
            // The latest_input flag has no effect in this mode.
            classifier_bucket_pass_echolines(*table);
            return;
        case pass_mode_current:
            latest_input ? classifier_bucket_pass_current_latest_input(*table) : classifier_bucket_pass_current(*table);
            return;
        default:
            return;
    }
}

void classifier_bucket_pass_history(classifier_bucket_table& table) {
    // The walk decides which records are visited and the mode which prediction slot is filled, so
    // the two have to be changed together.
    predicting_walk<bucket_walk::history>(table, pass_mode_history);
}
void classifier_bucket_pass_history_latest_input(classifier_bucket_table& table) {
    predicting_walk<bucket_walk::history_latest_input>(table, pass_mode_history);
}
void classifier_bucket_pass_current(classifier_bucket_table& table) {
    predicting_walk<bucket_walk::current>(table, pass_mode_current);
}
void classifier_bucket_pass_current_latest_input(classifier_bucket_table& table) {
    // Buckets e = 0 to 3 are still visited as far as the input line has records, but each gets the
    // activations of input record 0.
    predicting_walk<bucket_walk::current_latest_input>(table, pass_mode_current);
}
void classifier_bucket_pass_echolines(classifier_bucket_table& table) {
    predicting_walk<bucket_walk::echolines>(table, pass_mode_echo_lines);
}

}  // namespace ai
