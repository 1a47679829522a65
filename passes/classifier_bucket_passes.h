// The classifier bucket passes that predict: for every visited bucket of the
// table (classifier_bucket_walk.h) each classifier of its operants list, then
// of its inputs list, adds its prediction for the bucket's activations into
// its target's prediction slot of the pass's mode (the level-12 prediction
// for history, level 13 for current). The classifiers are only read.
//
// The step runs them: history (mode 0) before the energy search, current
// (mode 3) in every evaluation of the search, so the current walks are the
// hot ones. Callers guarantee that the network's lists are not changed
// during a pass. The passes allocate nothing and take no lock; a bucket
// without classifiers costs no activations.
#pragma once

#include <cstdint>

#include "containers/fixed_arrays.h"
#include "net/bucket_table.h"

namespace ai {

// Mode 0: the history walk, or with latest_input the history walk on the
// newest input record; mode 3 likewise the current walks. Any other mode (1,
// anything above 3, a negative one) does nothing, and so does an absent
// bucket table.
void classifier_bucket_pass(std::int32_t mode, bool latest_input);

void classifier_bucket_pass_history(classifier_bucket_table& table);
void classifier_bucket_pass_history_latest_input(classifier_bucket_table& table);
void classifier_bucket_pass_current(classifier_bucket_table& table);
void classifier_bucket_pass_current_latest_input(classifier_bucket_table& table);
// Mode 3 as classifier_bucket_pass gives it, each bucket's active nodes
// found once instead of tested by every classifier: the same additions in
// the same order, fewer loads. The evaluation memo's full evaluations run
// it through current_prediction_plan.h, which takes it for a table it
// cannot group; the plain evaluation keeps the form above, so the memo's
// check (energy_evaluation_shadow.h) compares the two.
void classifier_bucket_pass_current_sparse(bool latest_input);

// Mode 2: the echo-line walk into the level-11 predictions, also gathering
// the targets' learning statistics.
void classifier_bucket_pass_echolines(classifier_bucket_table& table);

// The work of one visited bucket: every classifier of the operants list,
// then of the inputs list, in list order, adds its prediction for the 32
// activations in the given mode.
void predict_bucket(classifier_bucket& bucket, std::int32_t mode, const weights_A<32>& activations) noexcept;

}  // namespace ai
