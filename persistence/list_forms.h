// Persisted form of the segmented lists (containers/segmented_list.h).
//
// First pass: a list head writes its base part (segment count, first segment,
// last segment); each segment, the only tracked type here, is written through
// a pointer as its element block (count, then the used slots in place) and is
// followed, nested in the forward link of the segment before, by the next
// one; `last` is a reference to the end of that chain. Written:
//   segmented_linked_list_customsize<T>        its base_linked_list part
//   base_linked_list<S>                        segment_count; first; last
//   S (the segment, through a pointer)         its element block
//   segment_elements<S>                        count; slots 0 .. count-1
//                                              (an owner segment: its
//                                              owner_segment_base, which
//                                              holds them)
// (The owner lists: owner_list_forms.h.)
// Second pass (save_segment_chain / load_segment_chain, and chains<T> for an
// element's own lists): per segment the backward link (null for the first,
// else a reference to the segment before), then the chains of its elements.
// The first pass already links each segment back to the one before, so a
// loaded list is whole (and can be released) whenever a later read fails;
// the second pass checks the stored links against them.
//
// A segment's forward link is written by the head, one segment after the
// other, not by the segment itself: the bytes are the same, but reading a
// long chain does not nest one call per segment.
//
// The reader checks what the file could break: a segment's count lies in 0 to
// capacity; every segment but the last is full; the chain has exactly
// segment_count segments, each created by this list (a forward link never
// names an earlier segment); `last` is the end of the chain; a backward link
// names the segment before; an owner list (its items are empty at run time,
// and cost the file nothing) has at most max_owner_list_segments segments.
// Failures are format_error.
//
// Allocation (caller: a load_session or an equivalent policy): a segment is
// obtained and released exactly as the list itself does it (all slots built,
// the layout's alignment); a serialize body first drops a pending pool
// request. A list head read at a pool level (an owner list's, 12) creates its
// segments at that level (a segment takes it away while its elements are
// read); they come from the pool where the list's segments are pool chunks.
// The pool is asked for that one block only, as the list's own append does:
// a request kept open across the read would hand chunks to whatever else
// allocates meanwhile (the library's tables, an error's text), and a chunk
// released after the load would go to the heap.
#pragma once

#include <cstdint>
#include <string>

#include <boost/archive/detail/iserializer.hpp>
#include <boost/serialization/tracking.hpp>

#include "containers/segmented_list.h"
#include "persistence/alloc_policy.h"
#include "persistence/binary_archive.h"
#include "persistence/format_error.h"
#include "persistence/tracking.h"
#include "persistence/value_forms.h"

namespace persistence {

// Owner-list items write nothing in the first pass, so a full segment costs
// the file a few bytes but takes kilobytes; these lists are empty at run
// time, and a longer one is refused before any segment is made.
inline constexpr std::int32_t max_owner_list_segments = 16;

template <class T, class Traits>
using segment_of = linked_list::segmented_linked_list_segment_customsize__with_container_obj_ptr<T, Traits>;

// The element block of a segment under a type of its own: the count and the
// used slots, written in place.
template <class Segment>
struct segment_elements {
    Segment* segment;
};

// The level of an owner segment below its element block that holds the count
// and the used slots (the owner word is the second pass's).
template <class Segment>
struct owner_segment_base {
    Segment* segment;
};

template <class Archive, class Segment>
void serialize_elements(Archive& ar, Segment& s) {
    if constexpr (Archive::is_saving::value) {
        ar << s.count;
        for (std::int32_t i = 0; i < s.count; ++i) ar << s.slots[i];
    } else {
        std::int32_t count = 0;
        ar >> count;
        if (count < 0 || count > Segment::capacity)
            throw format_error("segment holds " + std::to_string(count) + " elements, capacity " +
                               std::to_string(Segment::capacity));
        s.count = count;
        for (std::int32_t i = 0; i < count; ++i) ar >> s.slots[i];
    }
}

// A segment that the file introduces, obtained as the list obtains one: from
// the pool when the pool level handed down asks for it and the list's
// segments are pool chunks, else from the heap.
template <class T, class Traits>
segment_of<T, Traits>* allocate_loaded_segment() {
    thread_alloc_policy& policy = t_alloc_policy;
    const bool pool = policy.level > 0 && linked_list::segments_from_pool<T, Traits>;
    policy.pool_request = pool ? static_cast<std::uint8_t>(policy.level) : 0;
    policy.keep_pool_request = 0;
    segment_of<T, Traits>* s = nullptr;
    try {
        s = segment_of<T, Traits>::allocate();
    } catch (...) {
        policy.pool_request = 0;
        throw;
    }
    policy.pool_request = 0;
    return s;
}

template <class T, class Traits>
void release_created_segment(void* p) noexcept {
    thread_alloc_policy& policy = t_alloc_policy;
    const std::uint8_t saved = policy.pool_free_min_zero_bits;
    policy.pool_free_min_zero_bits = linked_list::segments_from_pool<T, Traits> ? linked_list::segment_pool_level : 0;
    segment_of<T, Traits>::release(static_cast<segment_of<T, Traits>*>(p));
    policy.pool_free_min_zero_bits = saved;
}

// The archive library's allocation of a segment (below) has already built it.
template <class T, class Traits>
void load_construct_data(binary_iarchive& ar, segment_of<T, Traits>* s, const unsigned int) {
    ar.note_constructed(s, sizeof(segment_of<T, Traits>), &release_created_segment<T, Traits>);
}

template <class Segment>
void reset_list_head(void* p) noexcept {
    auto* head = static_cast<linked_list::base_linked_list<Segment>*>(p);
    head->segment_count = 0;
    head->first = nullptr;
    head->last = nullptr;
}

inline std::string count_text(std::int32_t k, std::int32_t n) {
    return "segment " + std::to_string(k) + " of " + std::to_string(n);
}

// The second form of a list that an owner link writes: segment count, and
// first and last as references to a chain that the first pass built (and
// linked backwards). It must be that whole chain.
template <class Segment>
void load_shared_list_head(binary_iarchive& ar, linked_list::base_linked_list<Segment>& list) {
    const std::int32_t n = list.segment_count;
    ar.load_pointer_as(list.first, binary_iarchive::pointer_rule::reference);
    const Segment* end = list.first;
    if ((n == 0) != (end == nullptr) || (end != nullptr && end->prev != nullptr))
        throw format_error("list head names no chain of " + std::to_string(n) + " segments");
    for (std::int32_t k = 1; k < n; ++k) {
        end = end->next;
        if (end == nullptr) throw format_error("list head names a chain shorter than " + std::to_string(n));
    }
    if (end != nullptr && end->next != nullptr)
        throw format_error("list head names a chain longer than " + std::to_string(n));
    ar.load_pointer_as(list.last, binary_iarchive::pointer_rule::reference);
    if (list.last != end) throw format_error("last segment is not the end of the chain");
}

// Reads list heads as references to chains read before, for one read.
class shared_list_scope {
public:
    explicit shared_list_scope(binary_iarchive& ar) noexcept : ar_(ar), saved_(ar.shared_list_heads()) {
        ar_.set_shared_list_heads(true);
    }
    ~shared_list_scope() { ar_.set_shared_list_heads(saved_); }
    shared_list_scope(const shared_list_scope&) = delete;
    shared_list_scope& operator=(const shared_list_scope&) = delete;

private:
    binary_iarchive& ar_;
    bool saved_;
};

// ---- second pass ----

// The chains of the lists that an element holds; elements without lists
// have none.
template <class T>
struct chains {
    static constexpr bool any = false;
    static void save(binary_oarchive&, const T&) {}
    static void load(binary_iarchive&, T&) {}
};

template <class Segment>
void save_segment_chain(binary_oarchive& ar, const linked_list::base_linked_list<Segment>& list) {
    using T = typename Segment::value_type;
    for (const Segment* s = list.first; s != nullptr; s = s->next) {
        ar << s->prev;
        if constexpr (chains<T>::any) {
            for (std::int32_t i = 0; i < s->count; ++i) chains<T>::save(ar, s->slots[i]);
        }
    }
}

// Walks the chain that the first pass built and checked, so it ends after
// segment_count segments.
template <class Segment>
void load_segment_chain(binary_iarchive& ar, linked_list::base_linked_list<Segment>& list) {
    using T = typename Segment::value_type;
    std::int32_t k = 0;
    for (Segment* s = list.first; s != nullptr; s = s->next, ++k) {
        Segment* stored = nullptr;
        ar.load_local_pointer_as(stored, binary_iarchive::pointer_rule::reference);
        if (stored != s->prev)
            throw format_error("backward link of " + count_text(k, list.segment_count) +
                               " does not name the segment before");
        if constexpr (chains<T>::any) {
            for (std::int32_t i = 0; i < s->count; ++i) chains<T>::load(ar, s->slots[i]);
        }
    }
}

template <class T, class Traits>
struct chains<linked_list::segmented_linked_list_customsize<T, Traits>> {
    static constexpr bool any = true;
    static void save(binary_oarchive& ar, const linked_list::segmented_linked_list_customsize<T, Traits>& list) {
        save_segment_chain(ar, list);
    }
    static void load(binary_iarchive& ar, linked_list::segmented_linked_list_customsize<T, Traits>& list) {
        load_segment_chain(ar, list);
    }
};

}  // namespace persistence

// The archive library obtains a segment that the file introduces through
// this: every slot built, the trailer zeroed (allocate_loaded_segment); it
// goes back by the list's release.
namespace boost::archive::detail {

template <class T, class Traits>
struct heap_allocation<linked_list::segmented_linked_list_segment_customsize__with_container_obj_ptr<T, Traits>> {
    using segment = linked_list::segmented_linked_list_segment_customsize__with_container_obj_ptr<T, Traits>;

    static segment* invoke_new() { return persistence::allocate_loaded_segment<T, Traits>(); }
    static void invoke_delete(segment* s) { persistence::release_created_segment<T, Traits>(s); }
    heap_allocation() : m_p(invoke_new()) {}
    ~heap_allocation() {
        if (m_p != nullptr) invoke_delete(m_p);
    }
    heap_allocation(const heap_allocation&) = delete;
    heap_allocation& operator=(const heap_allocation&) = delete;
    segment* get() const { return m_p; }
    segment* release() {
        segment* p = m_p;
        m_p = nullptr;
        return p;
    }

private:
    segment* m_p;
};

}  // namespace boost::archive::detail

namespace boost::serialization {

// ---- list head ----

template <class Segment>
void serialize(persistence::binary_oarchive& ar, linked_list::base_linked_list<Segment>& list, const unsigned int) {
    persistence::clear_pool_request();
    if constexpr (Segment::has_owner) {
        // A file the reader would refuse is not written.
        if (list.segment_count > persistence::max_owner_list_segments)
            throw persistence::format_error("owner list of " + std::to_string(list.segment_count) +
                                            " segments, at most " +
                                            std::to_string(persistence::max_owner_list_segments));
    }
    ar << list.segment_count;
    ar << list.first;
    // A chain already in the file (an owner link's second form of a list) is
    // named by its first segment alone.
    if (list.first != nullptr && ar.last_pointer_was_new()) {
        for (const Segment* s = list.first; s != nullptr; s = s->next) ar << s->next;
    }
    ar << list.last;
}

template <class Segment>
void serialize(persistence::binary_iarchive& ar, linked_list::base_linked_list<Segment>& list, const unsigned int) {
    using persistence::count_text;
    using persistence::format_error;
    using rule = persistence::binary_iarchive::pointer_rule;

    persistence::clear_pool_request();
    if (!ar.inside_created_object()) ar.reset_on_failure(&list, &persistence::reset_list_head<Segment>);

    std::int32_t n = 0;
    ar >> n;
    if (n < 0) throw format_error("segment count " + std::to_string(n));
    if constexpr (Segment::has_owner) {
        if (n > persistence::max_owner_list_segments)
            throw format_error("owner list of " + std::to_string(n) + " segments, at most " +
                               std::to_string(persistence::max_owner_list_segments));
    }
    list.segment_count = n;

    if (ar.shared_list_heads()) {
        persistence::load_shared_list_head(ar, list);
        return;
    }
    ar.load_pointer_as(list.first, rule::new_object);
    Segment* end = list.first;
    if (n == 0 && end != nullptr) throw format_error("a first segment in a list of 0 segments");
    if (n > 0 && end == nullptr) throw format_error("no first segment in a list of " + std::to_string(n));
    for (std::int32_t k = 0; k < n; ++k) {
        if (k + 1 < n && end->count != Segment::capacity)
            throw format_error(count_text(k, n) + " holds " + std::to_string(end->count) + " of " +
                               std::to_string(Segment::capacity) + " elements: only the last may hold fewer");
        ar.load_pointer_as(end->next, rule::new_object);
        if (k + 1 == n) {
            if (end->next != nullptr) throw format_error("chain longer than its segment count " + std::to_string(n));
        } else {
            if (end->next == nullptr) throw format_error("chain shorter than its segment count " + std::to_string(n));
            end->next->prev = end;
            end = end->next;
        }
    }

    ar.load_pointer_as(list.last, rule::reference);
    if (list.last != end) throw format_error("last segment is not the end of the chain");
}

// ---- segment ----

template <class T, class Traits>
void serialize(persistence::binary_oarchive& ar, persistence::segment_of<T, Traits>& s, const unsigned int) {
    persistence::clear_pool_request();
    const persistence::segment_elements<persistence::segment_of<T, Traits>> block{&s};
    ar << block;
}

template <class T, class Traits>
void serialize(persistence::binary_iarchive& ar, persistence::segment_of<T, Traits>& s, const unsigned int) {
    const std::int8_t level = t_alloc_policy.level;
    persistence::clear_pool_request();
    t_alloc_policy.level = 0;
    persistence::segment_elements<persistence::segment_of<T, Traits>> block{&s};
    ar >> block;
    // The next segment of the chain is created at the list's level again.
    t_alloc_policy.level = level;
}

template <class Archive, class Segment>
void serialize(Archive& ar, persistence::segment_elements<Segment>& block, const unsigned int) {
    persistence::clear_pool_request();
    if constexpr (Segment::has_owner) {
        persistence::owner_segment_base<Segment> base{block.segment};
        ar & base;
    } else {
        persistence::serialize_elements(ar, *block.segment);
    }
}

template <class Archive, class Segment>
void serialize(Archive& ar, persistence::owner_segment_base<Segment>& base, const unsigned int) {
    persistence::clear_pool_request();
    persistence::serialize_elements(ar, *base.segment);
}

// ---- the list types ----

template <class Archive, class T, class Traits>
void serialize(Archive& ar, linked_list::segmented_linked_list_customsize<T, Traits>& list, const unsigned int) {
    persistence::clear_pool_request();
    ar & static_cast<linked_list::base_linked_list<persistence::segment_of<T, Traits>>&>(list);
    if constexpr (Archive::is_loading::value) {
        list.cached_index = -1;
        list.cached_segment = nullptr;
    }
}

// ---- tracking ----

template <class T, class Traits>
struct tracking_level<linked_list::segmented_linked_list_segment_customsize__with_container_obj_ptr<T, Traits>>
    : persistence::tracked {};

template <class Segment>
struct tracking_level<linked_list::base_linked_list<Segment>> : persistence::untracked {};

template <class Segment>
struct tracking_level<persistence::segment_elements<Segment>> : persistence::untracked {};

template <class Segment>
struct tracking_level<persistence::owner_segment_base<Segment>> : persistence::untracked {};

template <class T, class Traits>
struct tracking_level<linked_list::segmented_linked_list_customsize<T, Traits>> : persistence::untracked {};

}  // namespace boost::serialization
