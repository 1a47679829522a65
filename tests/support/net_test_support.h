// What the net model tests share: a count of the heap blocks that are alive,
// lists built on the stack, and small readers of lists and pairs.
#pragma once

#include <cfloat>
#include <cstdint>
#include <vector>

#include "containers/cell_value.h"
#include "net/cell_list.h"
#include "tests/support/heap_watch.h"

namespace net_tests {

// Counts the heap blocks that the program's allocator obtains and gives back
// while it exists. Nothing may allocate from another thread meanwhile; check
// expectations after it is gone, since a failing check allocates.
class live_blocks {
public:
    live_blocks() { live() = 0; }

    // Blocks obtained and not given back so far.
    static std::int64_t count() { return live(); }

private:
    static std::int64_t& live() {
        static std::int64_t n = 0;
        return n;
    }
    struct counter {
        static void served(void*) { ++live(); }
        static void released(void*) { --live(); }
    };
    test_support::heap_watch<counter> watch_;
};

// A list of T that a test builds on the stack.
template <class T>
using list_of = linked_list::segmented_linked_list_customsize<T>;

inline bool is_empty_pair(const ai::cell_value& v) { return v.weighted_sum == 0.0f && v.weight == FLT_MIN; }

template <class List>
bool header_empty(const List& list) {
    return list.segment_count == 0 && list.first == nullptr && list.last == nullptr && list.cached_index == -1;
}

// A second header over the chain of `list`, its three header words alone,
// for tests of code that overwrites a header without releasing its chain:
// the copy keeps the chain reachable so that the test can release it.
template <class List>
typename List::list_type header_words(const List& list) {
    typename List::list_type words;
    words.segment_count = list.segment_count;
    words.first = list.first;
    words.last = list.last;
    return words;
}

// The elements' indices in list order.
template <class List>
std::vector<std::int32_t> indices(List& list) {
    std::vector<std::int32_t> out;
    ai::for_each_element(list, [&out](const auto& e) { out.push_back(e.index); });
    return out;
}

template <std::size_t N>
bool all_zero(const ai::weights_A<N>& w) {
    for (std::size_t i = 0; i < N; ++i) {
        if (w[i] != 0.0f) return false;
    }
    return true;
}

}  // namespace net_tests
