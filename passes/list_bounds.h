// The element count of a cell's list as the passes use it for indexing:
// bounded by the list's capacities, so that a count read from a damaged
// network file never sends an index beyond a segment.
//
// The caller guarantees a consistent chain (segment_count segments linked
// from first to last), which the network file reader checks.
#pragma once

#include <cstdint>
#include <limits>

namespace ai {

// (segment count - 1) x capacity + the last segment's count, with that count
// taken within 0 .. capacity; 0 without segments.
template <class List>
std::int32_t bounded_size(const List& list) noexcept {
    if (list.first == nullptr || list.last == nullptr || list.segment_count <= 0) return 0;
    std::int64_t tail = list.last->count;
    if (tail < 0) tail = 0;
    if (tail > List::capacity) tail = List::capacity;
    const std::int64_t n = (std::int64_t{list.segment_count} - 1) * List::capacity + tail;
    constexpr std::int64_t most = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(n < most ? n : most);
}

// Visits the first elements (at most limit) in list order, handing each to
// fn with its position; each segment's count is taken within 0 .. capacity.
template <class List, class Fn>
void for_each_first(List& list, std::int32_t limit, Fn&& fn) {
    std::int32_t i = 0;
    for (auto* s = list.first; s != nullptr && i < limit; s = s->next) {
        const std::int32_t n = s->count < List::capacity ? s->count : List::capacity;
        for (std::int32_t k = 0; k < n && i < limit; ++k, ++i) fn(*s->slot(k), i);
    }
}

// Visits every element in list order, counts bounded as above.
template <class List, class Fn>
void for_each_bounded(List& list, Fn&& fn) {
    for_each_first(list, std::numeric_limits<std::int32_t>::max(), [&fn](auto& e, std::int32_t) { fn(e); });
}

// The first element of a list; null when it has none.
template <class List>
typename List::value_type* first_element(List& list) noexcept {
    return list.first != nullptr && list.first->count > 0 ? list.first->slot(0) : nullptr;
}

}  // namespace ai
