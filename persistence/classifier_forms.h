// Persisted forms of the output classifiers, their node sets and the lists
// and bridges that hold them (net/classifiers.h), p = 5, 6, 11, 12:
//
//   input_type_bridge<CS<p,1>>         input_type_bridge__PW (empty); the
//                                      classifier list operant_assoc_cell_a
//                                      <CS<p,2>>
//   operant_assoc_cell_a<CS<p,2>>      its list head
//   output_classifier<CS<p,3>>         output_classifier__PW
//   output_classifier__PW              assoc_cell_base__PW<CS<p,3,1,1>>
//   assoc_cell_base__PW                dual_som_classifier__PW<CS<p,3,2,2>>;
//                                      the mixing weights
//   dual_som_classifier__PW            splitter_container2__PW<CS<p,3,3,0>>
//                                      (empty); SOM 1; SOM 2
//   som_classifier<CS<p,l>>            som_classifier__PW (empty); the node
//                                      pairs; the node count
//
// All untracked: 4 + 8N + 4 bytes per node set and 4 + 4N for the weights, so
// 660 bytes for a 32-node classifier and 100 for a 4-node one once its types
// are known. A classifier's target is written by the second pass.
#pragma once

#include "net/classifiers.h"
#include "persistence/layer.h"
#include "persistence/list_forms.h"
#include "persistence/value_forms.h"

namespace persistence {

constexpr bool classifier_pipeline(int p) noexcept { return p == 5 || p == 6 || p == 11 || p == 12; }

template <class Address>
struct som_classifier__PW;
template <int P, int L, int C, int D>
struct som_classifier__PW<CS<P, L, C, D>> : empty_form {
    static_assert(ai::som_node_count(P, L, C, D) > 0, "no node set at this place");
};

template <class Address>
struct splitter_container2__PW;
template <int P>
struct splitter_container2__PW<CS<P, 3, 3, 0>> : empty_form {
    static_assert(classifier_pipeline(P), "no classifier at this place");
};

template <class Address>
struct dual_som_classifier__PW;
template <int P>
struct dual_som_classifier__PW<CS<P, 3, 2, 2>> {
    using data = ai::output_classifier<CS<P, 3>>;
    template <class Archive>
    static void members(Archive& ar, data& c) {
        embed<splitter_container2__PW<CS<P, 3, 3, 0>>>(ar);
        ar & c.som_a;
        ar & c.som_b;
    }
};

template <class Address>
struct assoc_cell_base__PW;
template <int P>
struct assoc_cell_base__PW<CS<P, 3, 1, 1>> {
    using data = ai::output_classifier<CS<P, 3>>;
    template <class Archive>
    static void members(Archive& ar, data& c) {
        embed<dual_som_classifier__PW<CS<P, 3, 2, 2>>>(ar, c);
        ar & c.mix_weights;
    }
};

template <class Address>
struct output_classifier__PW;
template <int P>
struct output_classifier__PW<CS<P, 3>> {
    using data = ai::output_classifier<CS<P, 3>>;
    template <class Archive>
    static void members(Archive& ar, data& c) {
        embed<assoc_cell_base__PW<CS<P, 3, 1, 1>>>(ar, c);
    }
};

template <class Address>
struct splitter__PW;
template <int P, int L>
struct splitter__PW<CS<P, L>> : empty_form {
    static_assert((P == 2 && L == 14) || (P == 3 && L == 16) || (P == 4 && L == 3), "no splitter at this place");
};

// The bridges of pipelines 2 (element_forms.h) and 5, 6, 11, 12.
template <class Address>
struct input_type_bridge__PW;
template <int P>
struct input_type_bridge__PW<CS<P, 1>> : empty_form {
    static_assert(P == 2 || classifier_pipeline(P), "no bridge at this place");
};

template <class Address>
struct input_type_bridge;
template <int P>
struct input_type_bridge<CS<P, 1>> {
    static_assert(classifier_pipeline(P), "no classifier bridge at this place");
    using data = ai::operant_assoc_cell_a<CS<P, 2>>;
    template <class Archive>
    static void members(Archive& ar, data& list) {
        embed<input_type_bridge__PW<CS<P, 1>>>(ar);
        ar & list;
    }
};

}  // namespace persistence

namespace boost::serialization {

template <class Archive, int P, int L, int C, int D>
void serialize(Archive& ar, ai::som_classifier<pipelines::CS<P, L, C, D>>& som, const unsigned int) {
    persistence::clear_pool_request();
    persistence::embed<persistence::som_classifier__PW<pipelines::CS<P, L, C, D>>>(ar);
    ar & som.nodes;
    ar & som.node_count;
}

template <class Archive, int P>
void serialize(Archive& ar, ai::output_classifier<pipelines::CS<P, 3>>& c, const unsigned int) {
    persistence::clear_pool_request();
    persistence::embed<persistence::output_classifier__PW<pipelines::CS<P, 3>>>(ar, c);
}

template <class Archive, int P>
void serialize(Archive& ar, ai::operant_assoc_cell_a<pipelines::CS<P, 2>>& list, const unsigned int) {
    persistence::clear_pool_request();
    ar & persistence::list_head(list);
}

template <int P, int L, int C, int D>
struct tracking_level<ai::som_classifier<pipelines::CS<P, L, C, D>>> : persistence::untracked {};
template <int P>
struct tracking_level<ai::output_classifier<pipelines::CS<P, 3>>> : persistence::untracked {};
template <int P>
struct tracking_level<ai::operant_assoc_cell_a<pipelines::CS<P, 2>>> : persistence::untracked {};

}  // namespace boost::serialization
