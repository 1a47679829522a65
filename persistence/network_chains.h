// The second pass over the network's elements: what each element adds to the
// visit of the chain that holds it (list_forms.h: per segment the backward
// link, then per element its chains), in file order:
//
//   input element       the pipeline-2 cell's echo-line block (ring, four
//                       delayed lines, current line, four operant lines); its
//                       energy levels; the delay ring; the delay line
//   output element      its echo-line block; its energy levels
//   pipeline-13 element the delay ring; the delay line
//   delay element       its pointer list: per segment, after the backward
//                       link, each item's bucket, then the owner link
//                       (owner_list_forms.h)
//   operant output line cell of pipeline 3
//                       its classifier lists of pipelines 5 and 6
//   output classifier   its target
//
// A classifier's target and a pointer item's bucket must be null or name an
// object that the first pass wrote: a save refuses any other (format_error),
// and a load takes only references to objects of the right type.
#pragma once

#include <cstdint>

#include "net/bucket_table.h"
#include "net/classifiers.h"
#include "net/delay_elements.h"
#include "net/echoline_block.h"
#include "net/input_element.h"
#include "net/output_element.h"
#include "net/pipeline13_element.h"
#include "persistence/binary_archive.h"
#include "persistence/bucket_table_forms.h"
#include "persistence/element_forms.h"
#include "persistence/energy_forms.h"
#include "persistence/form_instances.h"
#include "persistence/list_forms.h"
#include "persistence/owner_list_forms.h"

namespace persistence {

// The specialisations come leaf first: a visit instantiates the chains of
// what it holds, which must be declared by then.

template <class Archive, class List>
void visit_chain(Archive& ar, List& list) {
    if constexpr (Archive::is_saving::value) {
        save_segment_chain(ar, list);
    } else {
        load_segment_chain(ar, list);
    }
}

template <int P>
struct chains<ai::output_classifier<pipelines::CS<P, 3>>> {
    static constexpr bool any = true;
    static void save(binary_oarchive& ar, const ai::output_classifier<pipelines::CS<P, 3>>& c) {
        ar.save_reference(c.target);
    }
    static void load(binary_iarchive& ar, ai::output_classifier<pipelines::CS<P, 3>>& c) {
        ar.load_pointer_as(c.target, binary_iarchive::pointer_rule::reference);
    }
};

// Defined in output_element_classifier_save.cpp and _load.cpp: a body here
// would compile the classifier lists' serializers in every file that
// includes this one.
template <>
struct chains<ai::operant_echoline_outputcell<pipelines::CS<3, 15>>> {
    using cell = ai::operant_echoline_outputcell<pipelines::CS<3, 15>>;
    static constexpr bool any = true;
    static void save(binary_oarchive& ar, const cell& c);
    static void load(binary_iarchive& ar, cell& c);
};

template <int P>
struct chains<ai::delay_element<P>> {
    static constexpr bool any = true;
    static void save(binary_oarchive& ar, const ai::delay_element<P>& d);
    static void load(binary_iarchive& ar, ai::delay_element<P>& d);
};

template <int P>
void chains<ai::delay_element<P>>::save(binary_oarchive& ar, const ai::delay_element<P>& d) {
    save_owner_list_chain(ar, d.cell_14.assoc_cells, [](binary_oarchive& a, const auto& segment) {
        for (std::int32_t i = 0; i < segment.count; ++i) a.save_reference(segment.slots[i].bucket);
    });
}

template <int P>
void chains<ai::delay_element<P>>::load(binary_iarchive& ar, ai::delay_element<P>& d) {
    load_owner_list_chain(ar, d.cell_14.assoc_cells, [](binary_iarchive& a, auto& segment) {
        for (std::int32_t i = 0; i < segment.count; ++i)
            a.load_pointer_as(segment.slots[i].bucket, binary_iarchive::pointer_rule::reference);
    });
}

// Compiled in delay_element_1_instances.cpp and delay_element_13_instances.cpp
// (form_instances.h).
extern template struct chains<ai::delay_element<1>>;
extern template struct chains<ai::delay_element<13>>;

template <class Archive, class Block>
void visit_echoline_block(Archive& ar, Block& block) {
    visit_chain(ar, block.ring);
    for (std::size_t k = 0; k < 4; ++k) visit_chain(ar, block.outputcells.output_lines[k]);
    visit_chain(ar, block.outputcells.operant_line);
    for (std::size_t k = 0; k < 4; ++k) visit_chain(ar, block.outputcells.operant_output_lines[k]);
}

// The chains of an element's classifier: its echo-line block. Defined with
// the classifiers' serializers (form_instances.h).
void save_classifier_chains(binary_oarchive& ar, const ai::input_classifier<pipelines::CS<2, 3>>& c);
void save_classifier_chains(binary_oarchive& ar, const ai::input_classifier<pipelines::CS<3, 5>>& c);
void load_classifier_chains(binary_iarchive& ar, ai::input_classifier<pipelines::CS<2, 3>>& c);
void load_classifier_chains(binary_iarchive& ar, ai::input_classifier<pipelines::CS<3, 5>>& c);

template <class Archive, class Classifier>
void visit_classifier(Archive& ar, Classifier& c) {
    if constexpr (Archive::is_saving::value) {
        save_classifier_chains(ar, c);
    } else {
        load_classifier_chains(ar, c);
    }
}

template <class Archive, int P>
void visit_delay_block(Archive& ar, ai::operants_delay_echoline_class<pipelines::CS<P, 6>>& block) {
    visit_chain(ar, block.ring);
    visit_chain(ar, block.delay_lines);
}

template <class Archive>
void visit_input_element(Archive& ar, ai::input_element& e) {
    visit_classifier(ar, e.input_cell.classifier);
    visit_chain(ar, e.input_cell.energy_levels.records);
    visit_delay_block(ar, e.delay_block);
}

template <class Archive>
void visit_output_element(Archive& ar, ai::output_element& e) {
    visit_classifier(ar, e.classifier);
    visit_chain(ar, e.energy_levels.records);
}

template <class Archive>
void visit_pipeline13_element(Archive& ar, ai::pipeline13_element& e) {
    visit_delay_block(ar, e.delay_block);
}

// Compiled with the elements' serializers (form_instances.h): in
// input_element_save.cpp and input_element_load.cpp, the same for the output
// element, and pipeline13_element_instances.cpp.
template <>
struct chains<ai::input_element> {
    static constexpr bool any = true;
    static void save(binary_oarchive& ar, const ai::input_element& e);
    static void load(binary_iarchive& ar, ai::input_element& e);
};

template <>
struct chains<ai::output_element> {
    static constexpr bool any = true;
    static void save(binary_oarchive& ar, const ai::output_element& e);
    static void load(binary_iarchive& ar, ai::output_element& e);
};

template <>
struct chains<ai::pipeline13_element> {
    static constexpr bool any = true;
    static void save(binary_oarchive& ar, const ai::pipeline13_element& e);
    static void load(binary_iarchive& ar, ai::pipeline13_element& e);
};

// The bucket table: its 1024 buckets in storage order, each its two lists.
template <class Archive>
void visit_bucket_table(Archive& ar, ai::classifier_bucket_table& table) {
    ai::walk_buckets(table, [&ar](ai::classifier_bucket& bucket) {
        visit_chain(ar, bucket.operants);
        visit_chain(ar, bucket.inputs);
    });
}

}  // namespace persistence
