// The serializers and second-pass chains of the delay elements of pipeline
// 1 (form_instances.h).
#include "persistence/network_chains.h"

namespace persistence {

template struct chains<ai::delay_element<1>>;

}  // namespace persistence

PERSISTENCE_POINTER_FORMS(, persistence::instances::delay_element_1)
