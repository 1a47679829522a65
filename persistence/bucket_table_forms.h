// Persisted form of the classifier bucket table (net/bucket_table.h), root 3
// of a network file:
//
//   discriminant_assoc_cells_entry<CS<4,1>> (tracked)
//       discriminant_assoc_cells_entry__PW (empty); the five nested T_A<4, ..>
//       arrays, each its aligned_array (count 4, four items): the 1024
//       buckets in storage order, the last index fastest
//   splitter<CS<4,3>> (tracked: the second pass's pointer items name buckets)
//       splitter__PW (empty); the bridges of pipelines 11 and 12
//
// An empty bucket takes 20 bytes once its types are known: its object id and
// two empty list heads.
#pragma once

#include "net/bucket_table.h"
#include "persistence/classifier_forms.h"
#include "persistence/layer.h"
#include "persistence/value_forms.h"

namespace persistence {

template <class Address>
struct discriminant_assoc_cells_entry__PW;
template <>
struct discriminant_assoc_cells_entry__PW<CS<4, 1>> : empty_form {};

}  // namespace persistence

namespace boost::serialization {

template <class Archive>
void serialize(Archive& ar, ai::classifier_bucket& bucket, const unsigned int) {
    using persistence::CS;
    persistence::clear_pool_request();
    persistence::embed<persistence::splitter__PW<CS<4, 3>>>(ar);
    persistence::embed<persistence::input_type_bridge<CS<11, 1>>>(ar, bucket.operants);
    persistence::embed<persistence::input_type_bridge<CS<12, 1>>>(ar, bucket.inputs);
}

template <class Archive>
void serialize(Archive& ar, ai::classifier_bucket_table& table, const unsigned int) {
    persistence::clear_pool_request();
    persistence::embed<persistence::discriminant_assoc_cells_entry__PW<persistence::CS<4, 1>>>(ar);
    ar & table.buckets;
}

}  // namespace boost::serialization

PERSISTENCE_TRACKING(ai::classifier_bucket, tracked)
PERSISTENCE_TRACKING(ai::classifier_bucket_table, tracked)
