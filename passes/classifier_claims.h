// The population of a classifier list and the claim walk over it. The
// classifiers of a list predict delay element k of the elements of one list
// of the network, its population: the pipeline-13 elements for the lists of
// pipelines 5 and 11, the input elements for those of pipelines 6 and 12; k
// is the list's delay index (its operant line, or its bucket's row). A claim
// walk marks (`flag`) the delay elements k that a classifier of the list
// targets, so that the walk after it can find those that none targets.
//
// Delay element k is taken from the element's delay line by position
// (delay_element_at); an element whose delay line is shorter than k + 1
// takes no part. Classifiers without a target claim nothing. The walks run
// on the step's thread under the caller's serialisation; they take no lock
// and allocate nothing. An absent root has no elements.
#pragma once

#include <cstdint>
#include <type_traits>

#include "net/classifiers.h"
#include "net/delay_elements.h"
#include "net/pipelines_collection.h"
#include "passes/list_bounds.h"

namespace ai {

// Delay element k of a delay line; null when the line has no element k.
template <class DelayLine>
typename DelayLine::value_type* delay_element_at(DelayLine& line, std::int32_t k) noexcept {
    if (k < 0 || k >= bounded_size(line)) return nullptr;
    return line.at(k);
}

// fn(delay element k) for every element of the population of classifier
// lists of type List, in list order.
template <class List, class Fn>
void for_each_population_delay_element(std::int32_t k, Fn&& fn) {
    using target_type = typename List::value_type::target_type;
    auto visit = [k, &fn](auto& element) {
        if (auto* t = delay_element_at(element.delay_block.delay_lines, k)) fn(*t);
    };
    if constexpr (std::is_same_v<target_type, delay_element<13>>) {
        pipelines_collection::for_each_pipeline13_element(visit);
    } else {
        pipelines_collection::for_each_input_element(visit);
    }
}

// Clears `flag` of delay element k of the whole population of List.
template <class List>
void reset_claims(std::int32_t k) {
    for_each_population_delay_element<List>(k, [](auto& t) { t.flag = false; });
}

// Sets `flag` of the target of every classifier of the list.
template <class List>
void claim_targets(List& list) noexcept {
    for_each_element(list, [](const auto& c) {
        if (c.target != nullptr) c.target->flag = true;
    });
}

}  // namespace ai
