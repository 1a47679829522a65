// What the network's indexed list elements share: the level-2 elements of
// pipelines 1 and 13, pipelines::elem_with_index_pct<CS<p,2>> (their cells,
// then their position in the list), and the list binding of every element
// that ends with an index.
//
// `index` belongs to the slot: an assignment keeps the destination's; a copy
// constructor copies it, and so do the list's copies (push_back, set), so
// that the copy in the list equals the source; an append leaves what the
// slot held (-1 in a slot never used, the removed element's index in a
// reused one).
#pragma once

#include <cstdint>
#include <utility>

#include "containers/list_layouts.h"
#include "net/cell_address.h"

namespace ai {

template <class Address>
struct operant_cell_with_futurelines;

}  // namespace ai

namespace pipelines {

// Cells followed by their position in their list. The assignment leaves the
// destination's index alone: it belongs to the slot.
template <class Cells>
struct indexed_cells : Cells {
    // Position in the list; -1 until a numbered resize writes it.
    std::int32_t index = -1;

    indexed_cells() = default;
    indexed_cells(const indexed_cells&) = default;
    indexed_cells(indexed_cells&&) noexcept = default;
    indexed_cells& operator=(const indexed_cells& other) {
        Cells::operator=(other);
        return *this;
    }
    indexed_cells& operator=(indexed_cells&& other) noexcept {
        Cells::operator=(std::move(other));
        return *this;
    }
    ~indexed_cells() = default;
};

template <int P>
struct elem_with_index_pct<CS<P, 2>> : indexed_cells<ai::operant_cell_with_futurelines<CS<P, 2, 1, 1>>> {
    static_assert(ai::delay_pipeline(P), "no level-2 element at this place");
};

}  // namespace pipelines

namespace linked_list {

template <class T, segment_layout Layout>
struct indexed_element_traits : list_traits_base<T, Layout> {
    static void copy_element(T& dst, const T& src) {
        dst = src;
        dst.index = src.index;
    }
    static void move_element(T& dst, T&& src) noexcept {
        const std::int32_t index = src.index;
        dst = std::move(src);
        dst.index = index;
    }
};

}  // namespace linked_list
