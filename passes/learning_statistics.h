// The learning statistics that the echo-line update of a learning step
// gathers for the weight-pair rule, before any classifier learns: every
// classifier of an operant line (and of a visited bucket) adds its
// prediction and statistics to its target, and every delay element that a
// visited classifier list does not target, but that has an observed value,
// gets the default statistics of one empty classifier. The claim walk over a
// classifier list finds those elements.
//
// The walks run on the step's thread; they take no lock and allocate
// nothing. SecondSom stands for the use_second_som setting; only tests pass
// another value.
#pragma once

#include <cfloat>
#include <cstdint>

#include "containers/cell_value.h"
#include "containers/settings.h"
#include "net/delay_elements.h"
#include "net/echoline_block.h"
#include "passes/classifier_claims.h"
#include "passes/pass_mode.h"
#include "passes/prediction_accumulation.h"

namespace ai {

// The statistics of one empty classifier with activation 1.0: each learning
// state gains 1 / D in its activation sum, D in its estimate's weight (the
// estimate's value stays) and 1.0 in its term count, D being the weight of
// t's observed value plus FLT_MIN. No prediction pair is written.
template <bool SecondSom = use_second_som, int P>
void default_learning_statistics(delay_element<P>& t) noexcept {
    learning_statistics_step<SecondSom>(t, cell_value{}, cell_value{}, 1.0f);
}

// The claim walk of a classifier list with delay index k: delay element k of
// every population element is unclaimed, then the classifiers claim their
// targets; in the echo-line mode every unclaimed one whose observed value is
// present (weight > FLT_MIN) gets the default statistics. Claims stay set
// for the targets of this list only, until the next claim walk clears them.
template <bool SecondSom = use_second_som, class List>
void classifier_list_statistics_pass(List& list, std::int32_t k, std::int32_t mode) {
    reset_claims<List>(k);
    claim_targets(list);
    if (mode != pass_mode_echo_lines) return;
    for_each_population_delay_element<List>(k, [](auto& t) {
        if (!t.flag && t.cell_11.value.weight > FLT_MIN) default_learning_statistics<SecondSom>(t);
    });
}

// The statistics steps of the echo-line update on one block. Both load the
// operant lines from the output lines; on an output element's block every
// operant line k then predicts in the echo-line mode, and the two classifier
// lists of each of its cells that holds a record (some lane not +0.0) run
// the claim walk with delay index k.
void operant_echoline_outputcells_step64(input_echoline_block& block) noexcept;
void operant_echoline_outputcells_step(output_echoline_block& block) noexcept;

}  // namespace ai
