// Counts the heap blocks that the code under a benchmark asks the program's
// allocator for: while a heap_requests object exists, the runtime's heap is
// served by malloc and every request is counted. One at a time, on one
// thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tests/support/heap_watch.h"

namespace bench_support {

class heap_requests {
public:
    heap_requests() { count() = 0; }

    // Requests since construction.
    static std::int64_t& count() {
        static std::int64_t n = 0;
        return n;
    }

private:
    struct counter {
        static bool requested(std::size_t, std::size_t) {
            ++count();
            return true;
        }
    };
    test_support::heap_watch<counter> watch_;
};

}  // namespace bench_support
