// Persisted form of the owner lists (segmented_linked_list_customsize__
// with_container_obj_ptr__base1 and __base2): lists whose segments record the
// list that holds them, and whose __base2 form also names the owning element.
//
//   ..._with_container_obj_ptr__base1<T>       its base_linked_list part
//   ..._with_container_obj_ptr__base2<T, O>    its __base1 part; the owning
//                                              element (a reference or null)
//
// While its head is read, an owner list hands the pool level 12 down to the
// segments it creates (list_forms.h). In the second pass (save/load_owner_
// list_chain) each segment adds, after its backward link, the items' own
// pointers (the holder's) and the owner link: a pointer to the list as an
// object of its owner-list type, which the first link writes whole in the
// list's second form (segment count, first and last as references, the
// owning element) and the later links name. On load that second head must
// repeat the list; the owner words are then pointed at the list itself, as an
// append sets them, and the second head is released.
//
// The writer refuses what the reader would: an owning element that is not in
// the file yet, and an owner word that names another list than the one that
// holds the segment.
#pragma once

#include <cstdint>

#include <boost/serialization/tracking.hpp>

#include "containers/segmented_list.h"
#include "persistence/alloc_policy.h"
#include "persistence/binary_archive.h"
#include "persistence/format_error.h"
#include "persistence/list_forms.h"
#include "persistence/tracking.h"

namespace persistence {

// The pool level an owner list hands down while its head is read.
inline constexpr std::int8_t owner_list_pool_level = static_cast<std::int8_t>(linked_list::segment_pool_level);

template <class T, class Traits>
using owner_list_base = linked_list::segmented_linked_list_customsize__with_container_obj_ptr__base1<T, Traits>;

template <class T, class Owner, class Traits>
using owner_list = linked_list::segmented_linked_list_customsize__with_container_obj_ptr__base2<T, Owner, Traits>;

// The form of an owner list: its __base1 part, embedded, then the owning
// element (a reference, or null). A holder that is not itself tracked writes
// its owner list with this, in place, so that the list is no object of the
// file until an owner link names it.
template <class T, class Owner, class Traits>
void owner_list_form(binary_oarchive& ar, const owner_list<T, Owner, Traits>& list) {
    ar << static_cast<const owner_list_base<T, Traits>&>(list);
    ar.save_reference(list.container_ptr);
}

template <class T, class Owner, class Traits>
void owner_list_form(binary_iarchive& ar, owner_list<T, Owner, Traits>& list) {
    ar >> static_cast<owner_list_base<T, Traits>&>(list);
    ar.load_pointer_as(list.container_ptr, binary_iarchive::pointer_rule::reference);
}

// Second pass of an owner list. Per segment: the backward link; what the
// holder writes for the items, items(ar, segment); the owner link, a pointer
// to the list as an object of the owner-list type, which the first segment's
// link writes whole (in the list's second form) and the others name.
template <class T, class Owner, class Traits, class Items>
void save_owner_list_chain(binary_oarchive& ar, const owner_list<T, Owner, Traits>& list, Items&& items) {
    using head = owner_list<T, Owner, Traits>;
    for (const segment_of<T, Traits>* s = list.first; s != nullptr; s = s->next) {
        ar << s->prev;
        items(ar, *s);
        if (s->owner != nullptr && s->owner != &list)
            throw format_error("a segment's owner is another list than the one that holds it");
        const head* link = s->owner != nullptr ? &list : nullptr;
        ar << link;
    }
}

// The list head that the first owner link creates must repeat the list
// (chain, count, owning element), and the other links must name it. The
// segments' owner words are then pointed at the list itself, as appending
// sets them, and that second head is released.
template <class T, class Owner, class Traits, class Items>
void load_owner_list_chain(binary_iarchive& ar, owner_list<T, Owner, Traits>& list, Items&& items) {
    using head = owner_list<T, Owner, Traits>;
    using rule = binary_iarchive::pointer_rule;
    head* created = nullptr;
    try {
        std::int32_t k = 0;
        for (segment_of<T, Traits>* s = list.first; s != nullptr; s = s->next, ++k) {
            segment_of<T, Traits>* stored = nullptr;
            ar.load_local_pointer_as(stored, rule::reference);
            if (stored != s->prev)
                throw format_error("backward link of " + count_text(k, list.segment_count) +
                                   " does not name the segment before");
            items(ar, *s);
            head* link = nullptr;
            {
                shared_list_scope shared(ar);
                ar.load_local_pointer_as(link, rule::any);
            }
            if (link != nullptr && ar.last_pointer_created()) {
                ar.disown(link);
                if (created != nullptr) {
                    delete link;
                    throw format_error("owner links of one list name different lists");
                }
                created = link;
                if (created->first != list.first || created->segment_count != list.segment_count ||
                    created->container_ptr != list.container_ptr)
                    throw format_error("owner link names another list");
            } else if (link != created) {
                throw format_error(created == nullptr ? "owner link names a list read before"
                                                      : "owner links of one list name different lists");
            }
            s->owner = link != nullptr ? &list : nullptr;
        }
    } catch (...) {
        delete created;
        throw;
    }
    delete created;
}

}  // namespace persistence

namespace boost::serialization {

template <class Archive, class T, class Traits>
void serialize(Archive& ar, persistence::owner_list_base<T, Traits>& list, const unsigned int) {
    persistence::clear_pool_request();
    if constexpr (Archive::is_loading::value) {
        const std::int8_t level = t_alloc_policy.level;
        t_alloc_policy.level = persistence::owner_list_pool_level;
        try {
            ar >> static_cast<linked_list::base_linked_list<persistence::segment_of<T, Traits>>&>(list);
        } catch (...) {
            t_alloc_policy.level = level;
            throw;
        }
        t_alloc_policy.level = level;
        list.cached_index = -1;
        list.cached_segment = nullptr;
    } else {
        ar << static_cast<const linked_list::base_linked_list<persistence::segment_of<T, Traits>>&>(list);
    }
}

template <class Archive, class T, class Owner, class Traits>
void serialize(Archive& ar,
               linked_list::segmented_linked_list_customsize__with_container_obj_ptr__base2<T, Owner, Traits>& list,
               const unsigned int) {
    persistence::clear_pool_request();
    persistence::owner_list_form(ar, list);
}

template <class T, class Traits>
struct tracking_level<linked_list::segmented_linked_list_customsize__with_container_obj_ptr__base1<T, Traits>>
    : persistence::untracked {};

template <class T, class Owner, class Traits>
struct tracking_level<linked_list::segmented_linked_list_customsize__with_container_obj_ptr__base2<T, Owner, Traits>>
    : persistence::tracked {};

}  // namespace boost::serialization
