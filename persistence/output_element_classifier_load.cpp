// The output element's classifier: its serializer and second-pass chains for
// a load, with the chain of its operant output line cells
// (form_instances.h).
#include "persistence/network_chains.h"

namespace persistence {

void chains<ai::operant_echoline_outputcell<pipelines::CS<3, 15>>>::load(binary_iarchive& ar, cell& c) {
    load_segment_chain(ar, c.assoc_line.operants);
    load_segment_chain(ar, c.assoc_line.inputs);
}

void load_classifier_chains(binary_iarchive& ar, ai::input_classifier<pipelines::CS<3, 5>>& c) {
    visit_echoline_block(ar, c.echolines);
}

}  // namespace persistence

template class boost::archive::detail::iserializer<persistence::binary_iarchive,
                                                   persistence::instances::input_classifier_3>;
