// The classifier bucket table, ai::discriminant_assoc_cells_entry<CS<4,1>>:
// 4 x 4 x 4 x 4 x 4 = 1024 buckets pipelines::splitter<CS<4,3>> indexed
// [d][o][r][i][e], each with a list of operant-side classifiers (`operants`,
// predicting the pipeline-13 element) and one of input-side classifiers
// (`inputs`, predicting the input elements), 32 nodes each.
//
// A default-constructed table has 2048 empty lists. Lists only grow by
// appends; clear_classifier_bucket_table releases them all, and must run
// before the table is dropped (destroying it releases nothing). Buckets are
// never moved: classifiers and pointer items refer to them by address.
#pragma once

#include <cstddef>

#include "containers/fixed_arrays.h"
#include "containers/list_layouts.h"
#include "net/cell_address.h"
#include "net/classifiers.h"

namespace pipelines {

template <>
struct splitter<CS<4, 3>> {
    ai::operant_assoc_cell_a<CS<11, 2>> operants;
    ai::operant_assoc_cell_a<CS<12, 2>> inputs;
};

}  // namespace pipelines

namespace ai {

using classifier_bucket = pipelines::splitter<pipelines::CS<4, 3>>;

template <class Address>
struct discriminant_assoc_cells_entry;
template <>
struct discriminant_assoc_cells_entry<pipelines::CS<4, 1>> {
    using bucket_group = type_array::T_A<4, type_array::T_A<4, classifier_bucket>>;    // 16 buckets
    using bucket_block = type_array::T_A<4, type_array::T_A<4, bucket_group>>;         // 256 buckets
    type_array::T_A<4, bucket_block> buckets;
};

using classifier_bucket_table = discriminant_assoc_cells_entry<pipelines::CS<4, 1>>;

// Constructs both list headers of each of the 16 buckets, operants first;
// for a group being constructed: what the headers held is not released.
void classifier_bucket_group_ctor(classifier_bucket_table::bucket_group& group) noexcept;
// Runs the group constructor on the 64 groups of 16 buckets in table order.
void init_classifier_bucket_blocks(classifier_bucket_table& table) noexcept;
// Releases both lists of each of the 256 buckets in table order, operants
// first.
void classifier_bucket_group_clear(classifier_bucket_table::bucket_block& block) noexcept;
// Releases every list of the table, one block of 256 buckets at a time.
void clear_classifier_bucket_table(classifier_bucket_table& table) noexcept;

// Visits the 1024 buckets in array order, the last index fastest.
template <class Fn>
void walk_buckets(classifier_bucket_table& table, Fn&& fn) {
    for (std::size_t d = 0; d < 4; ++d) {
        for (std::size_t o = 0; o < 4; ++o) {
            for (std::size_t r = 0; r < 4; ++r) {
                for (std::size_t i = 0; i < 4; ++i) {
                    for (std::size_t e = 0; e < 4; ++e) fn(table.buckets[d][o][r][i][e]);
                }
            }
        }
    }
}

// Visits every classifier of the table: bucket by bucket in array order, in
// each bucket the operants list, then the inputs list. fn takes either kind.
template <class Fn>
void walk_bucket_classifiers(classifier_bucket_table& table, Fn&& fn) {
    walk_buckets(table, [&fn](classifier_bucket& bucket) {
        for_each_element(bucket.operants, fn);
        for_each_element(bucket.inputs, fn);
    });
}

}  // namespace ai

namespace linked_list {

// A list of buckets exists as a type but is not used by the network.
template <>
struct list_traits<ai::classifier_bucket> : list_traits_base<ai::classifier_bucket, layouts::splitter_4_3> {
    static void emplace_in_slot(ai::classifier_bucket* slot) noexcept {
        slot->operants.construct();
        slot->inputs.construct();
    }
    static void release_element(ai::classifier_bucket* slot) noexcept {
        slot->operants.clear();
        slot->inputs.clear();
    }
};

}  // namespace linked_list
