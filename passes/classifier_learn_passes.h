// The two passes of a learning step over the classifier bucket table, both
// on the echo-line walk (mode 2, classifier_bucket_walk.h):
//
// - classifier_bucket_echoline_prediction_pass, run first by the echo-line
//   update: in every visited bucket each classifier adds its prediction to
//   its target's level-11 prediction and its learning statistics to the
//   target's learning states; then, per list, every delay element d of the
//   list's population that no classifier of the list targets and that has an
//   observed value gets the statistics of one empty classifier.
// - classifier_bucket_learn_pass, run last: in every visited bucket the
//   operants list, then the inputs list learns (classifier_list_learning.h):
//   its classifiers are trained and a new classifier is appended for every
//   observed delay element d that the list does not target yet.
//
// Both do nothing while the network has no bucket table. Callers guarantee
// that the element lists and record lines are not changed meanwhile. Only
// the learn pass allocates and locks, when it appends (the network lock).
#pragma once

namespace ai {

void classifier_bucket_echoline_prediction_pass();
void classifier_bucket_learn_pass();

}  // namespace ai
