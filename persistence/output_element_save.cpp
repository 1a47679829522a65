// The output element's serializer and second-pass chain for a save
// (form_instances.h), with the chain of its operant output line cells.
#include "persistence/network_chains.h"

namespace persistence {

void chains<ai::operant_echoline_outputcell<pipelines::CS<3, 15>>>::save(binary_oarchive& ar, const cell& c) {
    save_segment_chain(ar, c.assoc_line.operants);
    save_segment_chain(ar, c.assoc_line.inputs);
}

void chains<ai::output_element>::save(binary_oarchive& ar, const ai::output_element& e) {
    visit_output_element(ar, const_cast<ai::output_element&>(e));
}

}  // namespace persistence

template class boost::archive::detail::oserializer<persistence::binary_oarchive, ai::output_element>;
