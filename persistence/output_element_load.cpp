// The output element's serializer and second-pass chain for a load
// (form_instances.h).
#include "persistence/network_chains.h"

namespace persistence {

void chains<ai::output_element>::load(binary_iarchive& ar, ai::output_element& e) { visit_output_element(ar, e); }

}  // namespace persistence

template class boost::archive::detail::iserializer<persistence::binary_iarchive, ai::output_element>;
