// The input element's classifier: its serializer and second-pass chains for
// a load (form_instances.h).
#include "persistence/network_chains.h"

namespace persistence {

void load_classifier_chains(binary_iarchive& ar, ai::input_classifier<pipelines::CS<2, 3>>& c) {
    visit_echoline_block(ar, c.echolines);
}

}  // namespace persistence

template class boost::archive::detail::iserializer<persistence::binary_iarchive,
                                                   persistence::instances::input_classifier_2>;
