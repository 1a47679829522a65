// Classifiers whose targets a shrinking resize would remove. An output
// classifier predicts into a delay element of an input element (the
// `inputs` lists of the bucket table and of the output elements' operant
// output line cells) or of a pipeline-13 element (the `operants` lists).
// Removing an element releases its delay elements, so before a list of
// inputs or pipeline-13 elements shrinks, the classifiers that target the
// elements to be removed are dropped: their targets would dangle.
//
// The other classifiers keep their order, node sets and targets. Nothing
// here locks; the caller holds the network lock. The addresses of the
// delay elements to be removed are gathered in a vector first.
#pragma once

#include <cstdint>

#include "net/bucket_table.h"
#include "net/pipeline_lists.h"

namespace ai {

// Drops the classifiers targeting the elements at positions first and after
// (a negative first counts as 0). Absent tables and lists hold none.
void drop_classifiers_targeting(input_list& inputs, std::int32_t first, classifier_bucket_table* buckets,
                                output_list* outputs);
void drop_classifiers_targeting(pipeline13_list& elements, std::int32_t first, classifier_bucket_table* buckets,
                                output_list* outputs);

}  // namespace ai
