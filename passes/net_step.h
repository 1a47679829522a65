// The net step: once per working step, every cell's encoding, activation
// ring, echo lines and delay lines are brought up to the step's values.
// The walk visits every input element, then every output element, then
// every pipeline-13 element, each list in list order; an absent or empty
// list is skipped.
//
// It reads the class-wide lists of pipelines_collection and takes no lock:
// the caller serialises it against every other user of the lists, which
// must not be resized, loaded or destroyed meanwhile. It allocates nothing.
#pragma once

#include "net/pipelines_collection.h"
#include "passes/list_bounds.h"

namespace ai {

// An output element's step: its current pair (its value when that has
// weight, else its prediction plus its trial value, component-wise) encoded
// into its activation, then output_cell_step on its echo lines.
void output_element_step(output_element& e);

// The per-cell work of the net step.
struct net_step_work {
    void input(input_element& e) const;
    void output(output_element& e) const { output_element_step(e); }
    void pipeline13(pipeline13_element& e) const;
};

// The walk of the net step, handing each element to work.input, work.output
// or work.pipeline13.
template <class Work>
void walk_net_step(Work& work) {
    using lists = pipelines_collection;
    if (lists::pipeline1_level2 != nullptr) {
        for_each_bounded(*lists::pipeline1_level2, [&work](input_element& e) { work.input(e); });
    }
    if (lists::pipeline3_level2 != nullptr) {
        for_each_bounded(*lists::pipeline3_level2, [&work](output_element& e) { work.output(e); });
    }
    if (lists::pipeline13_level2 != nullptr) {
        for_each_bounded(*lists::pipeline13_level2, [&work](pipeline13_element& e) { work.pipeline13(e); });
    }
}

void net_step_cells();

}  // namespace ai
