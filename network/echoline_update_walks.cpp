// The walks of the learning pass over the cells' echo lines. The walk
// before the update visits cells without changing them. The update gathers
// the learning statistics that the classifiers' learning reads later in the
// same learning pass: those of the operant lines of every block here, those
// of the classifier bucket table in the operant network.
#include "network/network.h"
#include "passes/classifier_learn_passes.h"
#include "passes/learning_statistics.h"

namespace ai {

void kelvar_1_net_ct::pre_update_walk() {}

void kelvar_1_net_ct::update_echoline_cells() {
    for_each_input_element(
        [](input_element& e) { operant_echoline_outputcells_step64(e.input_cell.classifier.echolines); });
    for_each_output_element([](output_element& e) { operant_echoline_outputcells_step(e.classifier.echolines); });
}

void operant_kelvar1_with_echolines_ct::pre_update_walk() {}

void operant_kelvar1_with_echolines_ct::update_echoline_cells() {
    kelvar_1_net_ct::update_echoline_cells();
    classifier_bucket_echoline_prediction_pass();
}

}  // namespace ai
