// The input element's classifier: its serializer and second-pass chains for
// a save (form_instances.h).
#include "persistence/network_chains.h"

namespace persistence {

void save_classifier_chains(binary_oarchive& ar, const ai::input_classifier<pipelines::CS<2, 3>>& c) {
    visit_echoline_block(ar, c.echolines);
}

}  // namespace persistence

template class boost::archive::detail::oserializer<persistence::binary_oarchive,
                                                   persistence::instances::input_classifier_2>;
