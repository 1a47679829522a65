// Where the archive's serializers of the network's elements and buckets are
// compiled: each of these types holds most of the network's forms below it,
// and instantiating all of them in one file costs minutes and gigabytes. So
// every file that sees the forms (through network_chains.h) takes the
// serializers of these types, and their second-pass chains, from the one
// file that instantiates them (named below; the elements that weigh most
// have one file for a save and one for a load), and compiles only what lies
// between.
//
// Caller: include after the forms of these types (network_chains.h does);
// each declaration here has exactly one definition in the files named.
#pragma once

#include <boost/archive/detail/iserializer.hpp>
#include <boost/archive/detail/oserializer.hpp>

#include "net/bucket_table.h"
#include "net/delay_elements.h"
#include "net/input_element.h"
#include "net/output_element.h"
#include "net/pipeline13_element.h"
#include "persistence/binary_archive.h"
#include "persistence/layer.h"

// The serializers of T written and read in place and, with
// PERSISTENCE_POINTER_FORMS, through pointers: declared with PREFIX extern,
// defined with an empty PREFIX.
#define PERSISTENCE_OBJECT_FORMS(PREFIX, T)                                                      \
    PREFIX template class boost::archive::detail::oserializer<persistence::binary_oarchive, T>; \
    PREFIX template class boost::archive::detail::iserializer<persistence::binary_iarchive, T>;
#define PERSISTENCE_POINTER_FORMS(PREFIX, T)                                                             \
    PERSISTENCE_OBJECT_FORMS(PREFIX, T)                                                                  \
    PREFIX template class boost::archive::detail::pointer_oserializer<persistence::binary_oarchive, T>; \
    PREFIX template class boost::archive::detail::pointer_iserializer<persistence::binary_iarchive, T>;

namespace persistence::instances {
using delay_element_1 = ai::delay_element<1>;
using delay_element_13 = ai::delay_element<13>;
// The elements' classifiers with their echo-line blocks, as the elements
// embed them.
using input_classifier_2 = persistence::layer<persistence::T_PB<ai::input_classifier<pipelines::CS<2, 3>>>>;
using input_classifier_3 = persistence::layer<persistence::T_PB<ai::input_classifier<pipelines::CS<3, 5>>>>;
}  // namespace persistence::instances

// input_element_save.cpp and input_element_load.cpp, and the same for the
// output element; pipeline13_element_instances.cpp: with their chains
// (network_chains.h).
PERSISTENCE_OBJECT_FORMS(extern, ai::input_element)
PERSISTENCE_OBJECT_FORMS(extern, ai::output_element)
PERSISTENCE_OBJECT_FORMS(extern, ai::pipeline13_element)
// input_element_classifier_save.cpp and _load.cpp, the same for the output
// element: with the chains of their echo-line blocks (network_chains.h).
PERSISTENCE_OBJECT_FORMS(extern, persistence::instances::input_classifier_2)
PERSISTENCE_OBJECT_FORMS(extern, persistence::instances::input_classifier_3)
// delay_element_1_instances.cpp and delay_element_13_instances.cpp, with
// their chains; the classifiers' targets name them.
PERSISTENCE_POINTER_FORMS(extern, persistence::instances::delay_element_1)
PERSISTENCE_POINTER_FORMS(extern, persistence::instances::delay_element_13)
// bucket_instances.cpp; the pointer items name buckets.
PERSISTENCE_POINTER_FORMS(extern, ai::classifier_bucket)
