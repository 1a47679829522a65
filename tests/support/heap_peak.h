// The heap growth of the code under a measurement: while a heap_peak object
// exists, the runtime's heap is served by malloc and the bytes held
// (malloc's usable sizes) are followed; peak() is the most they rose above
// the level at construction. Blocks taken before and released during count
// as a fall. One at a time, on one thread (no other thread may allocate).
#pragma once

#include <malloc.h>

#include <cstdint>
#include <cstdlib>

#include "runtime/mm_allocate.h"

namespace test_support {

class heap_peak {
public:
    heap_peak() {
        held() = 0;
        most() = 0;
        set_runtime_heap_hooks_for_tests(&hooks);
    }
    ~heap_peak() { set_runtime_heap_hooks_for_tests(nullptr); }
    heap_peak(const heap_peak&) = delete;
    heap_peak& operator=(const heap_peak&) = delete;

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
    static void* allocate(std::size_t size, std::size_t alignment) {
        void* p = nullptr;
        if (posix_memalign(&p, alignment < sizeof(void*) ? sizeof(void*) : alignment, size == 0 ? 1 : size) != 0)
            return nullptr;
        held() += static_cast<std::int64_t>(malloc_usable_size(p));
        if (held() > most()) most() = held();
        return p;
    }
    static void release(void* p) {
        if (p != nullptr) held() -= static_cast<std::int64_t>(malloc_usable_size(p));
        std::free(p);
    }
    static constexpr runtime_heap_hooks hooks{&allocate, &release};
};

}  // namespace test_support
