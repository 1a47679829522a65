// A check for tests of the evaluation memo (energy_evaluation_memo.h): while
// the shadow is on, every evaluation that an open memo answers is at once
// run again in full, and the energy, the terms appended to the level record
// and the bytes of every cell an evaluation writes (the inputs' and outputs'
// activations and current records, every delay element of the pipeline-13
// and input elements) are compared with what the memo left. The full run
// writes the same cells, so the network goes on as the plain evaluation
// would have left it. A difference is counted and the first one described.
//
// A test-only setting: the program never turns it on, and with it off the
// memo pays one test of a flag. The setting and the results are
// process-wide, so a test can watch the network a controller owns; the
// evaluations themselves run on one thread at a time (the caller's lock).
#pragma once

#include <cstdint>
#include <string>

#include "passes/energy_evaluation.h"

namespace ai {

struct evaluation_shadow_results {
    std::int64_t compared = 0;
    std::int64_t differences = 0;
    // What differed first, and in which evaluation.
    std::string first_difference;
};

// Turning it on (or off) clears the results.
void set_evaluation_shadow(bool on);
bool evaluation_shadow_on() noexcept;
evaluation_shadow_results evaluation_shadow_report();

// What an evaluation answered by the memo left: its energy, the terms it
// appended to the level record from first_term on and the cells it writes.
// how names the memo's way of answering, for the description.
void shadow_check(const energy_evaluation& evaluation, float energy, std::int32_t first_term, const char* how);

}  // namespace ai
