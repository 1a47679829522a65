// The input element's serializer and second-pass chain for a save
// (form_instances.h).
#include "persistence/network_chains.h"

namespace persistence {

void chains<ai::input_element>::save(binary_oarchive& ar, const ai::input_element& e) {
    visit_input_element(ar, const_cast<ai::input_element&>(e));
}

}  // namespace persistence

template class boost::archive::detail::oserializer<persistence::binary_oarchive, ai::input_element>;
