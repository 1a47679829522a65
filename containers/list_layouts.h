// The segment layout of every segmented list type (capacity, alignment,
// segment kind) and the traits through which an element type binds its
// layout and its element hooks to the list template.
//
// The capacities are fixed numbers, never derived from sizeof: they decide
// where element i lives (segment i / capacity, slot i % capacity), which
// slots exist beyond an element count, and the segment boundaries of the
// network files. Every element type held by a list binds exactly one layout
// below by specialising linked_list::list_traits (see list_traits_base).
#pragma once

#include <cstdint>
#include <new>
#include <utility>

namespace linked_list {

enum class segment_kind : std::uint8_t {
    ordinary,  // a heap block, the list's header links it
    owner,     // also records the list that holds it; meant to be one pool chunk
};

struct segment_layout {
    std::int32_t capacity;   // elements per segment
    std::uint32_t alignment;  // 4 or 16: alignment of the segment and so of every slot
    segment_kind kind;
};

// One entry per list type of the system, in the order of the capacity table.
namespace layouts {

inline constexpr segment_layout cell_value{510, 4, segment_kind::ordinary};
inline constexpr segment_layout nt_w_float{1021, 4, segment_kind::ordinary};
inline constexpr segment_layout energy_level_record{145, 4, segment_kind::ordinary};
inline constexpr segment_layout energy_level_set{113, 4, segment_kind::ordinary};
inline constexpr segment_layout plain_item{1021, 4, segment_kind::ordinary};
inline constexpr segment_layout ptr_to_oper_assoc_cell_13_16{1020, 4, segment_kind::owner};
inline constexpr segment_layout ptr_to_oper_assoc_cell_1_16{1020, 4, segment_kind::owner};
inline constexpr segment_layout elem_with_index_13_10{18, 4, segment_kind::ordinary};
inline constexpr segment_layout elem_with_index_1_10{18, 4, segment_kind::ordinary};
inline constexpr segment_layout echoline_innercell_13_8{510, 4, segment_kind::ordinary};
inline constexpr segment_layout echoline_innercell_1_8{510, 4, segment_kind::ordinary};
inline constexpr segment_layout elem_with_index_13_2{46, 4, segment_kind::ordinary};
inline constexpr segment_layout splitter_4_3{102, 4, segment_kind::ordinary};
inline constexpr segment_layout operant_echoline_outputcell_2_13{63, 16, segment_kind::ordinary};
inline constexpr segment_layout echoline_outputcell_2_11{127, 16, segment_kind::ordinary};
inline constexpr segment_layout echoline_outputcell_2_9{127, 16, segment_kind::ordinary};
inline constexpr segment_layout echoline_innercell_2_6{127, 16, segment_kind::ordinary};
inline constexpr segment_layout elem_with_index_1_2{8, 16, segment_kind::ordinary};
inline constexpr segment_layout output_classifier_5_3{73, 16, segment_kind::ordinary};
inline constexpr segment_layout output_classifier_6_3{73, 16, segment_kind::ordinary};
inline constexpr segment_layout operant_echoline_outputcell_3_15{51, 16, segment_kind::ordinary};
inline constexpr segment_layout echoline_outputcell_3_11{255, 16, segment_kind::ordinary};
inline constexpr segment_layout echoline_outputcell_3_13{255, 16, segment_kind::ordinary};
inline constexpr segment_layout echoline_innercell_3_8{255, 16, segment_kind::ordinary};
inline constexpr segment_layout operant_output_cell_3_2{9, 16, segment_kind::ordinary};
inline constexpr segment_layout output_classifier_11_3{12, 16, segment_kind::ordinary};
inline constexpr segment_layout output_classifier_12_3{12, 16, segment_kind::ordinary};

}  // namespace layouts

// The binding of an element type: left undefined, so a list of a type that
// has not bound its layout does not compile.
template <class T>
struct list_traits;

// Base of every binding: the layout and the default element hooks. A binding
// derives from it and hides the hooks its type needs to differ:
//
//   construct_slot(T*)      segment creation, run on every slot of a new
//                           segment: value-initialises the slot (a default
//                           constructor, else zeros).
//   emplace_in_slot(T*)     what emplace_back and grow_to build in slot
//                           `count` before they count it; the slot holds a
//                           live object already (from construct_slot or from
//                           an element removed earlier). Default: a fresh
//                           value-initialised element.
//   copy_element(T&, const T&)   push_back, set and the iterator's
//                           set_current; whatever the element copy of the
//                           type is (for indexed elements: the index too).
//   move_element(T&, T&&)   push_back and set of an rvalue.
//   release_element(T*)     pop_back with the destroy flag, after the count
//                           went down: empties what the removed element holds.
//                           Default: nothing.
//   destroy_slot(T*)        segment release, run on every slot: the
//                           destructor, which must release nothing.
//
// clear_destroys: the destroy flag that clear() without argument passes.
template <class T, segment_layout Layout>
struct list_traits_base {
    static constexpr segment_layout layout = Layout;
    static constexpr std::int32_t capacity = Layout.capacity;
    static constexpr std::uint32_t alignment = Layout.alignment;
    static constexpr bool owner_segments = Layout.kind == segment_kind::owner;
    static constexpr bool clear_destroys = true;

    static void construct_slot(T* slot) { ::new (static_cast<void*>(slot)) T(); }
    static void emplace_in_slot(T* slot) { ::new (static_cast<void*>(slot)) T(); }
    static void copy_element(T& dst, const T& src) { dst = src; }
    static void move_element(T& dst, T&& src) { dst = std::move(src); }
    static void release_element(T*) noexcept {}
    static void destroy_slot(T* slot) noexcept { slot->~T(); }

    static_assert(Layout.capacity > 0);
    static_assert(Layout.alignment == 4 || Layout.alignment == 16);
};

}  // namespace linked_list
