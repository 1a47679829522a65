// The pipeline-13 element's serializers and second-pass chains (form_instances.h).
#include "persistence/network_chains.h"

namespace persistence {

void chains<ai::pipeline13_element>::save(binary_oarchive& ar, const ai::pipeline13_element& e) {
    visit_pipeline13_element(ar, const_cast<ai::pipeline13_element&>(e));
}

void chains<ai::pipeline13_element>::load(binary_iarchive& ar, ai::pipeline13_element& e) {
    visit_pipeline13_element(ar, e);
}

}  // namespace persistence

PERSISTENCE_OBJECT_FORMS(, ai::pipeline13_element)
