// The output element's classifier: its serializer and second-pass chains for
// a save, with the chain of its operant output line cells
// (form_instances.h).
#include "persistence/network_chains.h"

namespace persistence {

void chains<ai::operant_echoline_outputcell<pipelines::CS<3, 15>>>::save(binary_oarchive& ar, const cell& c) {
    save_segment_chain(ar, c.assoc_line.operants);
    save_segment_chain(ar, c.assoc_line.inputs);
}

void save_classifier_chains(binary_oarchive& ar, const ai::input_classifier<pipelines::CS<3, 5>>& c) {
    visit_echoline_block(ar, c.echolines);
}

}  // namespace persistence

template class boost::archive::detail::oserializer<persistence::binary_oarchive,
                                                   persistence::instances::input_classifier_3>;
