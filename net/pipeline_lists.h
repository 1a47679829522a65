// The three element lists of the network (the level-2 lists of pipelines 1,
// 3 and 13) and the list operations the network performs on them: the
// numbered resize, the bounded lookup of element i, and the walk.
//
// ai::operant_io_a<CS<1,1>> holds the input elements (8 per segment),
// ai::operant_io_a<CS<3,1>> the output elements (9 per segment) and
// ai::operant_cell_a<CS<13,1>> the pipeline-13 elements (46 per segment).
// Like every list they release nothing on destruction: clear() empties them,
// releasing what the elements hold.
//
// Element i lies in segment i / capacity at slot i % capacity. element_slot
// reaches every slot of an allocated segment, also those beyond the element
// count, which hold an element as the segment built it (or as a removal left
// it) and which no walk visits; it gives null for anything else. Nothing here
// locks: callers serialise access to a list.
#pragma once

#include <cstdint>

#include "net/cell_address.h"
#include "net/cell_list.h"
#include "net/input_element.h"
#include "net/output_element.h"
#include "net/pipeline13_element.h"

namespace ai {

template <class Address>
struct operant_io_a;
template <>
struct operant_io_a<pipelines::CS<1, 1>> : cell_list<linked_list::segmented_linked_list_customsize<input_element>> {};
template <>
struct operant_io_a<pipelines::CS<3, 1>> : cell_list<linked_list::segmented_linked_list_customsize<output_element>> {};

template <class Address>
struct operant_cell_a;
template <>
struct operant_cell_a<pipelines::CS<13, 1>>
    : cell_list<linked_list::segmented_linked_list_customsize<pipeline13_element>> {};

using input_list = operant_io_a<pipelines::CS<1, 1>>;
using output_list = operant_io_a<pipelines::CS<3, 1>>;
using pipeline13_list = operant_cell_a<pipelines::CS<13, 1>>;

// Slot i of an allocated segment of the list; null for a negative i, a slot
// past the last allocated segment, or no list.
template <class List>
typename List::value_type* element_slot(List* list, std::int32_t i) noexcept {
    if (list == nullptr || i < 0) return nullptr;
    const std::int32_t segment = i / List::capacity;
    if (segment >= list->segment_count) return nullptr;
    return list->get_segment(segment)->slot(i - segment * List::capacity);
}

// Resizes to n elements (a negative n counts as 0). A shrink removes from the
// end, releasing what each removed element holds and each segment it empties;
// a growth appends working elements and gives each new one its position as
// its index. Existing elements keep their index.
template <class List>
void numbered_resize(List& list, std::int32_t n) {
    if (n < 0) n = 0;
    if (list.size() > n) {
        list.shrink_to(n, true, true);
        return;
    }
    linked_list::resize_numbered(list, n);
}

// Visits the elements in list order; an absent list has none.
template <class List, class Fn>
void walk_elements(List* list, Fn&& fn) {
    if (list != nullptr) for_each_element(*list, fn);
}

}  // namespace ai
