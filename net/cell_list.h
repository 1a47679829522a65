// ai::cell_list: a segmented list held as a member of a cell (a ring, a delay
// line, an echo line, a classifier list, a pointer list), and the list
// operations that set up such lists: construct, resize_numbered,
// reset_list_array4, and a walk over the elements.
//
// A cell_list owns its segments alone. A copy duplicates the elements (each
// with its element type's copy), a move hands the segments over and leaves
// the source empty, and an assignment first empties the destination with the
// release step of its elements. Copies and moves of an owner list keep the
// element it names (container()); its segments always record the list that
// holds them. Like every list, destroying one releases nothing: the owner
// empties it (clear) before it drops it, or the element that holds it is
// removed from its own list with the destroy flag.
//
// construct() is the header constructor: it overwrites the header without
// releasing anything, for headers in memory that is being constructed (an
// element built again in its slot) whose segments are gone or not theirs.
// Nothing here locks; callers serialise access to a list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "containers/fixed_arrays.h"
#include "containers/segmented_list.h"

namespace ai {

template <class List>
class cell_list : public List {
public:
    using list_type = List;
    using value_type = typename List::value_type;
    using traits_type = typename List::traits_type;

    cell_list() = default;
    cell_list(const cell_list& other) : List() {
        copy_container(other);
        append_copies(other);
    }
    cell_list(cell_list&& other) noexcept : List(static_cast<List&&>(other)) {}
    cell_list& operator=(const cell_list& other) {
        if (this != &other) {
            this->clear();
            copy_container(other);
            append_copies(other);
        }
        return *this;
    }
    cell_list& operator=(cell_list&& other) noexcept {
        List::operator=(static_cast<List&&>(other));
        return *this;
    }
    ~cell_list() = default;

    // No segment, no cached lookup; what the header pointed to is not released.
    void construct() noexcept {
        this->segment_count = 0;
        this->first = nullptr;
        this->last = nullptr;
        this->cached_index = -1;
        this->cached_segment = nullptr;
    }

private:
    void copy_container(const cell_list& other) noexcept {
        if constexpr (requires(List& l) { l.container_ptr; }) this->container_ptr = other.container_ptr;
    }
    void append_copies(const cell_list& other) {
        for (auto* s = other.first; s != nullptr; s = s->next) {
            for (std::int32_t i = 0; i < s->count; ++i) this->push_back(*s->slot(i));
        }
    }
};

// Visits the elements of a list in list order.
template <class List, class Fn>
void for_each_element(List& list, Fn&& fn) {
    for (auto* s = list.first; s != nullptr; s = s->next) {
        for (std::int32_t i = 0; i < s->count; ++i) fn(*s->slot(i));
    }
}

}  // namespace ai

namespace linked_list {

// Resizes to n; the elements the resize creates get their position as their
// index, the others keep theirs. A shrink releases what the removed elements
// hold and keeps the emptied segment for the next append.
template <class List>
void resize_numbered(List& list, std::int32_t n) {
    const std::int32_t old = list.size();
    if (old >= n) {
        list.resize(n, true, false);
        return;
    }
    list.grow_to(n);
    for (std::int32_t p = old; p < n; ++p) list.at(p)->index = p;
}

// The four lines of an echo-line block, each constructed and grown to 4
// cells; lines of indexed cells (the operant output lines) number them 0 to
// 3. Only for lines in memory that is being constructed: what the headers
// held is not released.
template <class Line>
void reset_list_array4(type_array::T_A<4, Line>& lines) {
    for (std::size_t k = 0; k < 4; ++k) {
        lines[k].construct();
        if constexpr (requires(typename Line::value_type& cell) { cell.index; }) {
            resize_numbered(lines[k], 4);
        } else {
            lines[k].resize(4);
        }
    }
}

}  // namespace linked_list
