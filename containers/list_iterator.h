// Walking a segmented list: linked_list::segment_cursor (a position in the
// segment chain), linked_list::segmented_list_iterator (a position in the
// list, optionally circular) and linked_list::counting_list_iterator (an
// iterator that also counts the index of its element).
//
// A walk reports its end through a bool of the caller's:
//
//     bool at_end;
//     segmented_list_iterator<T> it(&list, &at_end);
//     while (!at_end) { use(it.get(false, false)); it.advance(&at_end); }
//
// In the circular mode the flag keeps the value `begin` gave it and the
// caller ends the walk. Iterators are plain values: they own nothing, lock
// nothing, stay valid while elements are appended and become invalid when
// their list loses elements or segments. Only get(true, ...) guards against
// positions outside the list; every other access trusts the position, and
// `advance` past the end, negative targets outside the circular mode and
// `retreat` before the first element are the caller's to avoid. An empty
// tail segment holds no position: walks end where it begins.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>

#include "containers/segmented_list.h"

namespace linked_list {

// find_from_here's answer when no element matches (a distance can be any
// other value, negative ones included).
inline constexpr std::int32_t no_match = std::numeric_limits<std::int32_t>::min();

template <class T, class Traits = list_traits<T>>
class segment_cursor {
public:
    using list_type = segmented_linked_list_customsize<T, Traits>;
    using segment_type = typename list_type::segment_type;

    list_type* chain = nullptr;
    std::int32_t segment_number = 0;
    // Null beyond either end of the chain, or when the list has no segment.
    segment_type* segment = nullptr;

    segment_cursor() = default;
    explicit segment_cursor(list_type* list) noexcept
        : chain(list), segment_number(0), segment(list != nullptr ? list->first : nullptr) {}

    // d links forwards (d > 0) or backwards from the current segment.
    void move_by(std::int32_t d) noexcept { seek(segment_number + d); }

    // Segment number n, walked to from the current segment. Beyond the ends
    // of the chain the segment is null; a walk that starts there begins at
    // the end of the chain it lies beyond.
    void seek(std::int32_t n) noexcept {
        if (segment == nullptr) {
            if (chain == nullptr || chain->first == nullptr) {
                segment_number = n;
                return;
            }
            if (segment_number < 0) {
                segment = chain->first;
                segment_number = 0;
            } else {
                segment = chain->last;
                segment_number = chain->segment_count - 1;
            }
        }
        segment = segment_at_offset(n - segment_number);
        segment_number = n;
    }

    // The segment d links away (null past either end); the cursor stays.
    segment_type* segment_at_offset(std::int32_t d) const noexcept {
        segment_type* s = segment;
        for (; d > 0 && s != nullptr; --d) s = s->next;
        for (; d < 0 && s != nullptr; ++d) s = s->prev;
        return s;
    }

    // flag := the new segment is null.
    void next(bool* at_end) noexcept {
        segment = segment->next;
        ++segment_number;
        if (at_end != nullptr) *at_end = segment == nullptr;
    }
    // flag := the new segment is the first.
    void prev(bool* at_begin) noexcept {
        segment = segment->prev;
        --segment_number;
        if (at_begin != nullptr) *at_begin = segment_number == 0;
    }
    void rewind() noexcept {
        segment = chain->first;
        segment_number = 0;
    }
    bool at_end() const noexcept { return segment == nullptr; }
    bool at_begin() const noexcept { return segment_number == 0; }
    bool is_last() const noexcept { return segment == chain->last; }

    list_type* get_chain() const noexcept { return chain; }
    segment_type* get_segment() const noexcept { return segment; }
    std::int32_t get_segment_number() const noexcept { return segment_number; }
};

template <class T, class Traits = list_traits<T>>
class segmented_list_iterator {
public:
    using list_type = segmented_linked_list_customsize<T, Traits>;
    using segment_type = typename list_type::segment_type;
    using cursor_type = segment_cursor<T, Traits>;

    static constexpr std::int32_t cap = Traits::capacity;

    list_type* owner = nullptr;
    // Slot of the current element in the current segment; -1 after
    // seek_last on an empty list.
    std::int32_t slot = 0;
    cursor_type cursor;
    bool circular = false;

    segmented_list_iterator() = default;
    segmented_list_iterator(list_type* list, bool* at_end) noexcept { begin(list, at_end); }

    // Position 0, not circular; flag := the list is empty.
    void begin(list_type* list, bool* at_end) noexcept {
        owner = list;
        cursor = cursor_type(list);
        slot = 0;
        circular = false;
        if (at_end != nullptr) *at_end = list_is_empty();
    }

    // One step forward. Circular: past the last element continues at
    // position 0 and leaves the flag alone.
    void advance(bool* at_end) noexcept {
        if (++slot == cap) {
            slot = 0;
            cursor.segment = cursor.segment->next;
            ++cursor.segment_number;
        }
        const bool left = past_end();
        if (circular && left) {
            cursor.segment = owner->first;
            cursor.segment_number = 0;
            slot = 0;
            return;
        }
        if (at_end != nullptr) *at_end = left;
    }

    // One step back; flag := the step landed on position 0. Circular: from
    // position 0 to the last element, leaving the flag alone.
    void retreat(bool* at_begin) noexcept {
        if (circular && position() == 0) {
            seek_last();
            return;
        }
        if (--slot == -1) {
            cursor.segment = cursor.segment->prev;
            --cursor.segment_number;
            slot = cap - 1;
        }
        if (at_begin != nullptr) *at_begin = position() == 0;
    }

    // Jump to position p + k, modulo the size when circular (position 0 on
    // an empty list); flag := the target is at or past the size.
    void advance_by(std::int32_t k, bool* at_end) noexcept {
        std::int64_t t = std::int64_t{cursor.segment_number} * cap + slot + k;
        const std::int32_t n = owner != nullptr ? owner->size() : 0;
        if (circular) {
            if (n == 0) {
                t = 0;
            } else {
                t %= n;
                if (t < 0) t += n;
            }
        }
        const auto target = static_cast<std::int32_t>(t);
        const std::int32_t q = target / cap;
        cursor.move_by(q - cursor.segment_number);
        slot = target - q * cap;
        if (at_end != nullptr) *at_end = target >= n;
    }

    // Jump to position i: no circular rule, no flag.
    void seek(std::int32_t i) noexcept {
        const std::int32_t q = i / cap;
        cursor.seek(q);
        slot = i - q * cap;
    }

    // To the last element, stepping back over an empty tail segment; slot -1
    // on an empty list.
    void seek_last() noexcept {
        cursor.segment = owner->last;
        cursor.segment_number = owner->segment_count - 1;
        if (list_is_empty()) {
            slot = -1;
            return;
        }
        if (owner->last->count == 0) {
            slot = cap - 1;
            --cursor.segment_number;
            cursor.segment = cursor.segment->prev;
        } else {
            slot = owner->last->count - 1;
        }
    }

    void rewind() noexcept {
        cursor.rewind();
        slot = 0;
    }
    void set_circular(bool on) noexcept { circular = on; }
    std::int32_t position() const noexcept { return cursor.segment_number * cap + slot; }

    // Unguarded: the current slot's address, trusted. Guarded: null when the
    // iterator stands outside the list (or, unless allow_empty, the list is
    // empty).
    T* get(bool guarded, bool allow_empty) const noexcept {
        if (guarded) {
            if (!allow_empty && list_is_empty()) return nullptr;
            if (slot < 0 || past_end()) return nullptr;
        }
        return cursor.segment->slot(slot);
    }

    // Copies e over the current element with the element copy of the binding.
    void set_current(const T& e) { Traits::copy_element(*cursor.segment->slot(slot), e); }

    // Element p + k and element i; the iterator does not move; unchecked.
    T* element_at_offset(std::int32_t k) const noexcept { return element_at(position() + k); }
    T* element_at(std::int32_t i) const noexcept {
        const std::int32_t q = i / cap;
        return cursor.segment_at_offset(q - cursor.segment_number)->slot(i - q * cap);
    }

    // Distance from p to the first element, searched from slot 0 of the
    // current segment on, whose bytes equal e's (negative when it lies before
    // the current slot); no_match when none does.
    std::int32_t find_from_here(const T& e) const noexcept {
        std::int32_t passed = 0;
        for (const segment_type* s = cursor.segment; s != nullptr; s = s->next, ++passed) {
            const std::int32_t i = s->index_of(e);
            if (i >= 0) return passed * cap + i - slot;
        }
        return no_match;
    }
    // Position of the first element whose bytes equal e's; -1 when none does.
    std::int32_t index_of(const T& e) const noexcept { return owner->find(e); }
    // Moves to the element found; stays when none is.
    void seek_to(const T& e) noexcept {
        const std::int32_t i = index_of(e);
        if (i >= 0) seek(i);
    }
    void move_to_found(const T& e) noexcept {
        const std::int32_t d = find_from_here(e);
        if (d != no_match) advance_by(d, nullptr);
    }

    // After the last element.
    bool at_end() const noexcept { return past_end(); }
    bool at_end_or_empty() const noexcept { return list_is_empty() || past_end(); }
    bool at_begin() const noexcept { return cursor.segment_number == 0 && slot == 0; }
    // On the last element (the one before an empty tail segment, if any).
    bool is_last() const noexcept {
        const segment_type* last = owner->last;
        if (last == nullptr) return false;
        if (last->count == 0) {
            return last->prev != nullptr && cursor.segment == last->prev && last->prev->count == slot + 1;
        }
        return cursor.segment == last && last->count == slot + 1;
    }

    list_type* owner_list() const noexcept { return owner; }
    segment_type* first_nonempty_segment() const noexcept {
        return owner->first != nullptr && owner->first->count > 0 ? owner->first : nullptr;
    }
    std::int32_t get_slot() const noexcept { return slot; }
    const cursor_type& get_cursor() const noexcept { return cursor; }
    bool is_circular() const noexcept { return circular; }

private:
    bool list_is_empty() const noexcept { return owner == nullptr || owner->empty(); }
    bool past_end() const noexcept {
        return cursor.segment == nullptr || (cursor.segment == owner->last && owner->last->count <= slot);
    }
};

// An iterator that counts: `position` is the start index plus the advances.
template <class T, class Traits = list_traits<T>>
class counting_list_iterator {
public:
    using list_type = segmented_linked_list_customsize<T, Traits>;

    bool at_end_flag = false;
    segmented_list_iterator<T, Traits> iter;
    std::int32_t position = 0;

    // Begins on the list and, for a start other than 0, advances by start;
    // at end when start is at or beyond the size.
    counting_list_iterator(list_type* list, std::int32_t start) noexcept {
        iter.begin(list, &at_end_flag);
        position = start;
        if (start != 0) iter.advance_by(start, &at_end_flag);
    }

    bool at_end() const noexcept { return at_end_flag; }
    void advance() noexcept {
        iter.advance(&at_end_flag);
        ++position;
    }
    // The current element, unchecked.
    T* get() const noexcept { return iter.get(false, false); }
};

}  // namespace linked_list
