// One segment of a segmented list: `capacity` element slots in place, then
// the element count, (in owner segments) the list that holds the segment,
// and the links to the previous and next segment; how a segment is obtained,
// constructed and released.
//
// A segment is one block from the program's operator new, asked for with the
// layout's alignment in the calling thread's thread_alloc_policy (restored
// afterwards) and with the segment's own alignment (the links are pointers).
// Every slot holds a constructed element from allocation to release; slots
// 0 to count - 1 are the used ones. Where the block comes from (pool chunk or
// heap) is the caller's setting of pool_request; the list sets it
// (segmented_list.h). Nothing here locks: callers serialise access to a list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>

#include "containers/list_layouts.h"
#include "runtime/thread_alloc_policy.h"

namespace linked_list {

template <class T, class Traits>
class segmented_linked_list_customsize;

// Size of a pool chunk: owner segments that fit one come from the pool.
inline constexpr std::size_t segment_pool_chunk_bytes = 4096;
// The pool setting writers store: log2 of the chunk size.
inline constexpr std::uint8_t segment_pool_level = 12;

// The calling thread's allocation policy, reached through a call: g++ 12's
// null check of a thread-local's address under -fsanitize=null can test
// stale flags when inlined, and report a null policy that is not null.
thread_alloc_policy& segment_alloc_policy() noexcept;

// Empty base of every segment type.
template <class Segment>
struct base_linked_list_item {};

struct no_owner_field {};

template <class T, class Traits = list_traits<T>>
class alignas(Traits::alignment) alignas(T) alignas(void*) segmented_linked_list_segment_customsize__with_container_obj_ptr
    : public base_linked_list_item<segmented_linked_list_segment_customsize__with_container_obj_ptr<T, Traits>> {
public:
    using value_type = T;
    using traits_type = Traits;
    using list_type = segmented_linked_list_customsize<T, Traits>;
    using segment = segmented_linked_list_segment_customsize__with_container_obj_ptr;

    static constexpr std::int32_t capacity = Traits::capacity;
    static constexpr bool has_owner = Traits::owner_segments;
    // The links of a 16-aligned segment start on a 16-byte boundary.
    static constexpr std::size_t link_alignment = Traits::alignment == 16 ? 16 : alignof(void*);

    static_assert(Traits::alignment != 16 || sizeof(T) % 16 == 0,
                  "every slot of a 16-aligned segment must start on a 16-byte boundary");

    union {
        T slots[capacity];
    };
    std::int32_t count = 0;
    [[no_unique_address]] std::conditional_t<has_owner, list_type*, no_owner_field> owner{};
    alignas(link_alignment) segment* prev = nullptr;
    segment* next = nullptr;

    // Slots are constructed and destroyed by allocate and release only.
    segmented_linked_list_segment_customsize__with_container_obj_ptr() noexcept {}
    ~segmented_linked_list_segment_customsize__with_container_obj_ptr() {}
    segmented_linked_list_segment_customsize__with_container_obj_ptr(const segment&) = delete;
    segment& operator=(const segment&) = delete;

    // Obtains one block (the caller has set pool_request), constructs every
    // slot with the binding's construct_slot and zeroes the trailer. The
    // thread's alignment setting is the layout's during the request and is
    // restored afterwards. A failing slot constructor releases the block and
    // passes the failure on.
    static segment* allocate();
    // Destroys every slot and releases the block (the caller has set
    // pool_free_min_zero_bits).
    static void release(segment* s) noexcept;

    T* slot(std::int32_t i) noexcept { return slots + i; }
    const T* slot(std::int32_t i) const noexcept { return slots + i; }
    T* last_element() noexcept { return slots + (count - 1); }
    std::int32_t element_count() const noexcept { return count; }
    std::int32_t last_slot() const noexcept { return count - 1; }
    bool is_full() const noexcept { return count == capacity; }
    bool is_empty() const noexcept { return count == 0; }
    segment* prev_segment() const noexcept { return prev; }
    segment* next_segment() const noexcept { return next; }
    void set_prev(segment* s) noexcept { prev = s; }
    void set_next(segment* s) noexcept { next = s; }
    void set_owner(list_type* list) noexcept
        requires has_owner
    {
        owner = list;
    }

    // The first used slot whose bytes equal v's bytes (every byte of T, no
    // operator of T); -1 when none does.
    std::int32_t index_of(const T& v) const noexcept {
        for (std::int32_t i = 0; i < count; ++i) {
            if (std::memcmp(static_cast<const void*>(slots + i), static_cast<const void*>(&v), sizeof(T)) == 0) {
                return i;
            }
        }
        return -1;
    }

    // Builds a new element in slot `count` (requires count < capacity), then
    // counts it.
    T* emplace_back() {
        T* p = slots + count;
        Traits::emplace_in_slot(p);
        ++count;
        return p;
    }

    // Uncounts the last element (requires count > 0); with destroy, the
    // element then empties what it holds. Its destructor is not run: the slot
    // keeps its object for the next element.
    void remove_last(bool destroy) {
        --count;
        if (destroy) Traits::release_element(slots + count);
    }

    // Copies v onto slot i with the element copy of the binding.
    void store(std::int32_t i, const T& v) { Traits::copy_element(slots[i], v); }

private:
    static void release_block(void* block) noexcept {
        ::operator delete(block, std::align_val_t{alignof(segment)});
    }
};

// Whether the segments of a binding come from pool chunks: owner segments
// that fit one chunk. With 8-byte pointers the owner segments of 1020
// pointer items are larger than a chunk and come from the heap instead.
template <class T, class Traits>
inline constexpr bool segments_from_pool =
    Traits::owner_segments &&
    sizeof(segmented_linked_list_segment_customsize__with_container_obj_ptr<T, Traits>) <= segment_pool_chunk_bytes;

// The owner segment under its own name.
template <class T, class Traits = list_traits<T>>
using segmented_linked_list_segment_customsize__with_container_obj_ptr__base1 =
    segmented_linked_list_segment_customsize__with_container_obj_ptr<T, Traits>;

template <class T, class Traits>
auto segmented_linked_list_segment_customsize__with_container_obj_ptr<T, Traits>::allocate() -> segment* {
    thread_alloc_policy& policy = segment_alloc_policy();
    const std::uint32_t saved_alignment = policy.alignment;
    struct alignment_restore {
        thread_alloc_policy& policy;
        std::uint32_t saved;
        ~alignment_restore() { policy.alignment = saved; }
    } restore{policy, saved_alignment};

    policy.alignment = Traits::alignment;
    void* block = ::operator new(sizeof(segment), std::align_val_t{alignof(segment)});
    segment* s = ::new (block) segment;
    std::int32_t constructed = 0;
    try {
        for (; constructed < capacity; ++constructed) Traits::construct_slot(s->slots + constructed);
    } catch (...) {
        while (constructed > 0) Traits::destroy_slot(s->slots + --constructed);
        s->~segment();
        const std::uint8_t saved_bits = policy.pool_free_min_zero_bits;
        policy.pool_free_min_zero_bits = segments_from_pool<T, Traits> ? segment_pool_level : 0;
        release_block(block);
        policy.pool_free_min_zero_bits = saved_bits;
        throw;
    }
    return s;
}

template <class T, class Traits>
void segmented_linked_list_segment_customsize__with_container_obj_ptr<T, Traits>::release(segment* s) noexcept {
    for (std::int32_t i = 0; i < capacity; ++i) Traits::destroy_slot(s->slots + i);
    s->~segment();
    release_block(s);
}

}  // namespace linked_list
