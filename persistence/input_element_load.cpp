// The input element's serializer and second-pass chain for a load
// (form_instances.h).
#include "persistence/network_chains.h"

namespace persistence {

void chains<ai::input_element>::load(binary_iarchive& ar, ai::input_element& e) { visit_input_element(ar, e); }

}  // namespace persistence

template class boost::archive::detail::iserializer<persistence::binary_iarchive, ai::input_element>;
