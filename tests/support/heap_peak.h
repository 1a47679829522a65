// The heap growth of the code under a measurement: while a heap_peak object
// exists, the runtime's heap is served by malloc and the bytes held
// (malloc's usable sizes) are followed; peak() is the most they rose above
// the level at construction. Blocks taken before and released during count
// as a fall. One at a time, on one thread (no other thread may allocate).
#pragma once

#include <malloc.h>

#include <cstdint>

#include "tests/support/heap_watch.h"

namespace test_support {

class heap_peak {
public:
    heap_peak() {
        held() = 0;
        most() = 0;
    }

    static std::int64_t peak() { return most(); }

private:
    static std::int64_t& held() {
        static std::int64_t n = 0;
        return n;
    }
    static std::int64_t& most() {
        static std::int64_t n = 0;
        return n;
    }
    struct follower {
        static void served(void* p) {
            held() += static_cast<std::int64_t>(malloc_usable_size(p));
            if (held() > most()) most() = held();
        }
        static void released(void* p) {
            if (p != nullptr) held() -= static_cast<std::int64_t>(malloc_usable_size(p));
        }
    };
    heap_watch<follower> watch_;
};

}  // namespace test_support
