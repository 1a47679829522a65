// linked_list::segmented_linked_list_customsize<T>: a growable list whose
// elements live in place in a doubly linked chain of fixed-capacity segments
// (segment_allocation.h). It grows and shrinks at the tail only, so an
// element's address stays valid until the element is removed. Lookup by
// index walks the chain from the nearer end and caches its last answer.
//
// What a caller must know:
// - Nothing here locks, and even a lookup by index writes the cache: callers
//   serialise every access to one list (for the network's lists the network
//   lock or "execSemaphore").
// - Destroying a list releases nothing; an owner empties a list (`clear`)
//   before it drops it. A list cannot be copied, since two headers over one
//   chain would both release it: it is moved, which hands the segments over
//   and leaves the source without any, and a move onto a list first clears
//   that list. (ai::cell_list adds a deep copy for the cells' lists.)
// - Indices are checked against the allocated slots, segment count times
//   capacity: outside them `at` gives null and `set` does nothing; inside,
//   the slots past the size are reached too (they hold live elements).
//   `get_segment` gives null for a segment that does not exist and
//   `remove_segment` does nothing then. A size below 0 counts as 0.
//   `pop_back` needs size >= 1.
// - Segments are added and removed only with the allocation settings of the
//   list: pool_request (12 for owner segments that fit a pool chunk, else 0)
//   before and 0 after an addition, pool_free_min_zero_bits likewise around a
//   removal; the thread's alignment setting is restored.
// - The element type binds its layout and hooks through list_traits
//   (list_layouts.h); the bindings of the number types are at the end of this
//   file, those of the energy records in energy_records.h.
#pragma once

#include <cstdint>
#include <utility>

#include "containers/cell_value.h"
#include "containers/fixed_arrays.h"
#include "containers/list_layouts.h"
#include "containers/segment_allocation.h"
#include "runtime/thread_alloc_policy.h"

namespace linked_list {

// The three header words that the network files hold.
template <class Segment>
struct base_linked_list {
    std::int32_t segment_count = 0;
    Segment* first = nullptr;
    Segment* last = nullptr;

    Segment* first_segment() const noexcept { return first; }
    Segment* last_segment() const noexcept { return last; }
};

template <class T, class Traits = list_traits<T>>
class segmented_linked_list_customsize
    : public base_linked_list<segmented_linked_list_segment_customsize__with_container_obj_ptr<T, Traits>> {
public:
    using value_type = T;
    using traits_type = Traits;
    using segment_type = segmented_linked_list_segment_customsize__with_container_obj_ptr<T, Traits>;
    using base_type = base_linked_list<segment_type>;
    using base_type::first;
    using base_type::last;
    using base_type::segment_count;

    static constexpr std::int32_t capacity = Traits::capacity;

    // Index of the segment the last lookup returned; -1: none. Only an
    // existing segment is ever cached.
    std::int32_t cached_index = -1;
    segment_type* cached_segment = nullptr;

    segmented_linked_list_customsize() = default;
    segmented_linked_list_customsize(const segmented_linked_list_customsize&) = delete;
    segmented_linked_list_customsize& operator=(const segmented_linked_list_customsize&) = delete;
    segmented_linked_list_customsize(segmented_linked_list_customsize&& other) noexcept { take_chain(other); }
    segmented_linked_list_customsize& operator=(segmented_linked_list_customsize&& other) {
        if (this != &other) {
            clear();
            take_chain(other);
        }
        return *this;
    }
    ~segmented_linked_list_customsize() = default;

    std::int32_t size() const noexcept { return first == nullptr ? 0 : (segment_count - 1) * capacity + last->count; }
    std::int32_t last_index() const noexcept { return size() - 1; }
    // No segment, or a first segment without elements.
    bool empty() const noexcept { return first == nullptr || first->count == 0; }
    // A last segment exists and holds no element.
    bool tail_empty() const noexcept { return last != nullptr && last->count == 0; }

    // Segment number i (i < 0 counts from the end), reached from the nearer
    // end of the chain unless it is the cached one; caches the answer. Null,
    // with the cache untouched, for a segment that does not exist.
    segment_type* get_segment(std::int32_t i) noexcept {
        if (i < 0) i += segment_count;
        if (i < 0 || i >= segment_count) return nullptr;
        if (i == cached_index) return cached_segment;
        segment_type* s;
        if (i < segment_count / 2) {
            s = first;
            for (std::int32_t steps = i; steps > 0; --steps) s = s->next;
        } else {
            s = last;
            for (std::int32_t steps = segment_count - 1 - i; steps > 0; --steps) s = s->prev;
        }
        cached_index = i;
        cached_segment = s;
        return s;
    }

    // Slot i; null outside the allocated slots.
    T* at(std::int32_t i) noexcept {
        if (i < 0) return nullptr;
        const std::int32_t seg = i / capacity;
        segment_type* s = get_segment(seg);
        return s == nullptr ? nullptr : s->slot(i - seg * capacity);
    }
    void set(std::int32_t i, const T& v) {
        if (T* p = at(i)) Traits::copy_element(*p, v);
    }
    void set(std::int32_t i, T&& v) {
        if (T* p = at(i)) Traits::move_element(*p, std::move(v));
    }

    // The last element; when the tail segment is empty, the last slot of the
    // segment before it. Null without segments, or with one empty segment.
    T* back() noexcept {
        if (first == nullptr) return nullptr;
        if (last->count > 0) return last->slot(last->count - 1);
        if (last->prev != nullptr) return last->prev->slot(capacity - 1);
        return nullptr;
    }

    // Appends one element built by the binding's emplace_in_slot.
    T* emplace_back() {
        if (last == nullptr || last->is_full()) push_owned_segment();
        return last->emplace_back();
    }
    T* push_back(const T& v) {
        T* p = emplace_back();
        Traits::copy_element(*p, v);
        return p;
    }
    T* push_back(T&& v) {
        T* p = emplace_back();
        Traits::move_element(*p, std::move(v));
        return p;
    }

    // Removes the last element (requires size >= 1). An empty tail segment is
    // dropped first whatever release_segment says; with destroy_element the
    // element empties what it holds; with release_segment a segment emptied
    // by this removal is released at once, else it stays for reuse.
    void pop_back(bool destroy_element, bool release_segment) {
        while (last->count == 0) remove_segment(-1);
        last->remove_last(destroy_element);
        if (last->count == 0 && release_segment) remove_segment(-1);
    }

    void shrink_to(std::int32_t n, bool destroy_element, bool release_segment) {
        if (n < 0) n = 0;
        const std::int32_t s = size();
        for (std::int32_t k = n; k < s; ++k) pop_back(destroy_element, release_segment);
    }
    void grow_to(std::int32_t n) {
        for (std::int32_t k = size(); k < n; ++k) emplace_back();
    }
    void resize(std::int32_t n, bool destroy_element, bool release_segment) {
        if (n < 0) n = 0;
        if (size() <= n) {
            grow_to(n);
        } else {
            shrink_to(n, destroy_element, release_segment);
        }
    }
    // Keeps an emptied segment: a resize to 0 leaves one empty segment that
    // the next append reuses.
    void resize(std::int32_t n) { resize(n, false, false); }

    // Empties the list and releases every segment, an empty tail segment
    // left by an earlier shrink included.
    void clear() { clear(Traits::clear_destroys); }
    void clear(bool destroy_element) {
        if (size() > 0) shrink_to(0, destroy_element, true);
        while (last != nullptr) remove_segment(-1);
    }

    // Adds one empty segment at the tail, never from the pool unless the
    // segments are pool chunks; leaves pool_request 0. The segment's owner
    // stays null (appending through the list sets it).
    segment_type* segment_push_back() { return link_segment(new_segment()); }

    // The two halves of segment_push_back, for a caller that fills a segment
    // before any walk of the list can reach it: a segment allocated with the
    // list's settings, every slot constructed, count 0, not linked ...
    segment_type* new_segment() {
        thread_alloc_policy& policy = segment_alloc_policy();
        policy.pool_request = pool_segments() ? segment_pool_level : 0;
        segment_type* s;
        try {
            s = segment_type::allocate();
        } catch (...) {
            policy.pool_request = 0;
            throw;
        }
        policy.pool_request = 0;
        return s;
    }
    // ... and its linking at the tail; s comes from new_segment of a list of
    // this type and is in no list.
    segment_type* link_segment(segment_type* s) noexcept {
        if (last != nullptr) {
            last->next = s;
            s->prev = last;
        } else {
            first = s;
        }
        ++segment_count;
        last = s;
        return s;
    }

    // Unlinks and releases segment `index` (< 0 counts from the end); leaves
    // pool_free_min_zero_bits 0 and the cache empty. Nothing happens for a
    // segment that does not exist. The flag is not used.
    void remove_segment(std::int32_t index, bool = false) noexcept {
        if (index < 0) index += segment_count;
        if (index < 0 || index >= segment_count) return;
        thread_alloc_policy& policy = segment_alloc_policy();
        policy.pool_free_min_zero_bits = pool_segments() ? segment_pool_level : 0;
        unlink_segment(index);
        policy.pool_free_min_zero_bits = 0;
    }

    // List index of the first element whose bytes equal v's; -1 when none.
    std::int32_t find(const T& v) const noexcept {
        std::int32_t passed = 0;
        for (const segment_type* s = first; s != nullptr; s = s->next, ++passed) {
            const std::int32_t i = s->index_of(v);
            if (i >= 0) return passed * capacity + i;
        }
        return -1;
    }

    static constexpr bool pool_segments() noexcept { return segments_from_pool<T, Traits>; }

private:
    void push_owned_segment() {
        segment_type* s = segment_push_back();
        if constexpr (Traits::owner_segments) s->set_owner(this);
    }

    // Takes other's chain (owner segments then record this list) and leaves
    // other without segments. What this header held is not released.
    void take_chain(segmented_linked_list_customsize& other) noexcept {
        segment_count = std::exchange(other.segment_count, 0);
        first = std::exchange(other.first, nullptr);
        last = std::exchange(other.last, nullptr);
        cached_index = std::exchange(other.cached_index, -1);
        cached_segment = std::exchange(other.cached_segment, nullptr);
        if constexpr (Traits::owner_segments) {
            for (segment_type* s = first; s != nullptr; s = s->next) s->set_owner(this);
        }
    }

    // The last segment is taken from the header: the walk of get_segment
    // would answer from the cache.
    void unlink_segment(std::int32_t index) noexcept {
        segment_type* s = index == segment_count - 1 ? last : get_segment(index);
        segment_type* const prev = s->prev;
        segment_type* const next = s->next;
        segment_type::release(s);
        if (next != nullptr) next->prev = prev;
        if (prev != nullptr) prev->next = next;
        if (index == 0) first = next;
        --segment_count;
        cached_index = -1;
        cached_segment = nullptr;
        if (index == segment_count) last = prev;
    }
};

// The lists of owner segments: each segment records the list that holds it.
template <class T, class Traits = list_traits<T>>
class segmented_linked_list_customsize__with_container_obj_ptr__base1 : public segmented_linked_list_customsize<T, Traits> {
    static_assert(Traits::owner_segments, "owner lists need a binding of segment kind owner");
};

// An owner list that also knows the element that holds it (null until set).
template <class T, class Owner, class Traits = list_traits<T>>
class segmented_linked_list_customsize__with_container_obj_ptr__base2
    : public segmented_linked_list_customsize__with_container_obj_ptr__base1<T, Traits> {
public:
    Owner* container() const noexcept { return container_ptr; }
    void set_container(Owner* owner) noexcept { container_ptr = owner; }

    Owner* container_ptr = nullptr;
};

// The one-pointer holder through which slot references are handed on.
template <class P>
P** store_pointer(P** out, P* p) noexcept {
    *out = p;
    return out;
}

// A 4-byte value that no part of the system stores; appending writes nothing.
struct plain_item {
    std::uint32_t value;
};

template <>
struct list_traits<ai::cell_value> : list_traits_base<ai::cell_value, layouts::cell_value> {};

template <>
struct list_traits<type_array::NT_W<float>> : list_traits_base<type_array::NT_W<float>, layouts::nt_w_float> {};

template <>
struct list_traits<plain_item> : list_traits_base<plain_item, layouts::plain_item> {
    static constexpr bool clear_destroys = false;
    static void emplace_in_slot(plain_item*) noexcept {}
};

}  // namespace linked_list
