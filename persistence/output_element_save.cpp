// The output element's serializer and second-pass chain for a save
// (form_instances.h).
#include "persistence/network_chains.h"

namespace persistence {

void chains<ai::output_element>::save(binary_oarchive& ar, const ai::output_element& e) {
    visit_output_element(ar, const_cast<ai::output_element&>(e));
}

}  // namespace persistence

template class boost::archive::detail::oserializer<persistence::binary_oarchive, ai::output_element>;
