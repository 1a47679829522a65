// Counts the heap blocks that the code under a benchmark asks the program's
// allocator for: while a heap_requests object exists, the runtime's heap is
// served by malloc and every request is counted. One at a time, on one
// thread.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "runtime/mm_allocate.h"

namespace bench_support {

class heap_requests {
public:
    heap_requests() {
        count() = 0;
        set_runtime_heap_hooks_for_tests(&hooks);
    }
    ~heap_requests() { set_runtime_heap_hooks_for_tests(nullptr); }
    heap_requests(const heap_requests&) = delete;
    heap_requests& operator=(const heap_requests&) = delete;

    // Requests since construction.
    static std::int64_t& count() {
        static std::int64_t n = 0;
        return n;
    }

private:
    static void* allocate(std::size_t size, std::size_t alignment) {
        ++count();
        void* p = nullptr;
        if (posix_memalign(&p, alignment < sizeof(void*) ? sizeof(void*) : alignment, size == 0 ? 1 : size) != 0) {
            return nullptr;
        }
        return p;
    }
    static void release(void* p) { std::free(p); }
    static constexpr runtime_heap_hooks hooks{&allocate, &release};
};

}  // namespace bench_support
