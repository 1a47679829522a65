// Element types for the list tests: each binds a small layout and counts
// what the list does to its slots, so a test sees every slot construction,
// append, copy, release step and slot destruction.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "containers/cell_value.h"
#include "containers/list_layouts.h"
#include "containers/segmented_list.h"

namespace list_tests {

struct slot_counts {
    int constructed = 0;  // construct_slot
    int emplaced = 0;     // emplace_in_slot
    int copied = 0;       // copy_element
    int destroyed = 0;    // destroy_slot
    std::vector<std::int32_t> released;  // values of the elements whose release step ran
};

inline slot_counts& counts() {
    static slot_counts c;
    return c;
}
// Leaves room for the released values, so that recording one allocates
// nothing (the tests watch the allocation policy and the heap).
inline void reset_counts() {
    counts() = slot_counts{};
    counts().released.reserve(4096);
}

// An element with a value and a trailing index that only slot construction
// and the copy write, like the network's indexed elements.
struct counted {
    std::int32_t value;
    std::int32_t index;
};

inline constexpr linked_list::segment_layout counted_layout{4, 4, linked_list::segment_kind::ordinary};

// A 16-byte aligned element.
struct alignas(16) wide {
    float lanes[4];
    std::int32_t index;
};

inline constexpr linked_list::segment_layout wide_layout{3, 16, linked_list::segment_kind::ordinary};

// An element that holds a list of its own, like the network's cells.
struct holder {
    std::int32_t value;
    linked_list::segmented_linked_list_customsize<ai::cell_value> pairs;
};

inline constexpr linked_list::segment_layout holder_layout{2, 4, linked_list::segment_kind::ordinary};

// Owner-segment items: a small segment that fits one pool chunk, and the
// system's 1020 pointer items, which do not with 8-byte pointers.
struct small_assoc {
    std::uint32_t bits;
};
// Owner items whose segment, trailer included, is exactly one chunk.
struct chunk_assoc {
    std::uint32_t bits;
};
struct pointer_item {
    const void* target;
};

inline constexpr linked_list::segment_layout small_assoc_layout{100, 4, linked_list::segment_kind::owner};
inline constexpr linked_list::segment_layout chunk_assoc_layout{1017, 4, linked_list::segment_kind::owner};

// An element whose slot construction fails once the countdown reaches 0.
struct fragile {
    std::int32_t value;
};
inline int& fragile_countdown() {
    static int n = -1;
    return n;
}

}  // namespace list_tests

namespace linked_list {

template <>
struct list_traits<list_tests::counted> : list_traits_base<list_tests::counted, list_tests::counted_layout> {
    using T = list_tests::counted;
    static void construct_slot(T* p) {
        ::new (static_cast<void*>(p)) T{0, -1};
        ++list_tests::counts().constructed;
    }
    static void emplace_in_slot(T* p) {
        p->value = 0;
        ++list_tests::counts().emplaced;
    }
    static void copy_element(T& dst, const T& src) {
        dst.value = src.value;
        dst.index = src.index;
        ++list_tests::counts().copied;
    }
    static void release_element(T* p) { list_tests::counts().released.push_back(p->value); }
    static void destroy_slot(T*) noexcept { ++list_tests::counts().destroyed; }
};

template <>
struct list_traits<list_tests::wide> : list_traits_base<list_tests::wide, list_tests::wide_layout> {};

template <>
struct list_traits<list_tests::holder> : list_traits_base<list_tests::holder, list_tests::holder_layout> {
    static void emplace_in_slot(list_tests::holder* p) {
        p->value = 0;
        p->pairs = {};
        p->pairs.resize(3);
    }
    static void release_element(list_tests::holder* p) { p->pairs.clear(); }
};

template <>
struct list_traits<list_tests::small_assoc>
    : list_traits_base<list_tests::small_assoc, list_tests::small_assoc_layout> {};

template <>
struct list_traits<list_tests::chunk_assoc>
    : list_traits_base<list_tests::chunk_assoc, list_tests::chunk_assoc_layout> {};

template <>
struct list_traits<list_tests::pointer_item>
    : list_traits_base<list_tests::pointer_item, layouts::ptr_to_oper_assoc_cell_1_16> {};

template <>
struct list_traits<list_tests::fragile> : list_traits_base<list_tests::fragile, list_tests::counted_layout> {
    static void construct_slot(list_tests::fragile* p) {
        if (list_tests::fragile_countdown() >= 0 && list_tests::fragile_countdown()-- == 0) {
            throw std::runtime_error("slot construction failed");
        }
        ::new (static_cast<void*>(p)) list_tests::fragile{0};
        ++list_tests::counts().constructed;
    }
    static void destroy_slot(list_tests::fragile*) noexcept { ++list_tests::counts().destroyed; }
};

}  // namespace linked_list

namespace list_tests {

// The list the list tests build most, and its segments' capacity.
using counted_list = linked_list::segmented_linked_list_customsize<counted>;
inline constexpr std::int32_t cap = counted_list::capacity;

}  // namespace list_tests
