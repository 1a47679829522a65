// The load's half of network_content.h, in a file of its own: the forms of
// a load compile as long as those of a save.
#include "persistence/alloc_policy.h"
#include "persistence/format_error.h"
#include "persistence/network_chains.h"
#include "persistence/network_content.h"

namespace persistence {

void load_roots(binary_iarchive& ar, const network_roots& roots) {
    clear_pool_request();
    ar.load_pointer_as(roots.inputs, binary_iarchive::pointer_rule::new_object);
    ar.load_pointer_as(roots.outputs, binary_iarchive::pointer_rule::new_object);
    ar.load_pointer_as(roots.buckets, binary_iarchive::pointer_rule::new_object);
    ar.load_pointer_as(roots.pipeline13, binary_iarchive::pointer_rule::new_object);
    if (!all_present(roots)) throw format_error("a root of the network is missing");
}

void load_chains(binary_iarchive& ar, const network_roots& roots) {
    visit_chain(ar, *roots.inputs);
    visit_chain(ar, *roots.outputs);
    visit_bucket_table(ar, *roots.buckets);
    visit_chain(ar, *roots.pipeline13);
}

}  // namespace persistence
