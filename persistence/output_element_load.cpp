// The output element's serializer and second-pass chain for a load
// (form_instances.h), with the chain of its operant output line cells.
#include "persistence/network_chains.h"

namespace persistence {

void chains<ai::operant_echoline_outputcell<pipelines::CS<3, 15>>>::load(binary_iarchive& ar, cell& c) {
    load_segment_chain(ar, c.assoc_line.operants);
    load_segment_chain(ar, c.assoc_line.inputs);
}

void chains<ai::output_element>::load(binary_iarchive& ar, ai::output_element& e) { visit_output_element(ar, e); }

}  // namespace persistence

template class boost::archive::detail::iserializer<persistence::binary_iarchive, ai::output_element>;
