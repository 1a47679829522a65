/*
 * Gives the net step its per-cell work and starts the walk, each element kind going to its own
 * cell step.
 */
#include "passes/net_step.h"

#include "net/element_operations.h"
#include "passes/cell_steps.h"
#include "passes/value_encoding.h"

namespace ai {

void output_element_step(output_element& e) {
    // Encoding comes first, as output_cell_step is handed the activation.
    encode_output_value(e.classifier, get_learn_sample(e));
    output_cell_step(e.classifier.echolines, e.classifier.activation);
}

void net_step_work::input(input_element& e) const { input_cell_step(e); }

void net_step_work::pipeline13(pipeline13_element& e) const { pipeline13_cell_step(e); }

void net_step_cells() {
    net_step_work work;
    walk_net_step(work);
}

}  // namespace ai
