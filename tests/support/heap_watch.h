// The runtime's heap under a test's or a benchmark's watch: while a
// heap_watch<Watcher> exists, mm_allocate and mm_free reach malloc through
// it, and it tells Watcher's static members, each optional, what happens:
//   bool requested(std::size_t size, std::size_t alignment): every request,
//       first; false refuses it (the allocator sees a failed heap);
//   void served(void* block): a request that got its block;
//   void released(void* block): a block about to go back to malloc.
// One watch at a time; set it up and drop it while no other thread
// allocates. The members run on whichever thread reaches the heap.
#pragma once

#include <cstddef>
#include <cstdlib>

#include "runtime/mm_allocate.h"

namespace test_support {

template <class Watcher>
class heap_watch {
    // A misspelt member would otherwise leave the watch deaf.
    static_assert(requires(std::size_t n) { Watcher::requested(n, n); } ||
                      requires(void* p) { Watcher::served(p); } || requires(void* p) { Watcher::released(p); },
                  "a watcher has requested, served or released");

public:
    heap_watch() { set_runtime_heap_hooks_for_tests(&hooks); }
    ~heap_watch() { set_runtime_heap_hooks_for_tests(nullptr); }
    heap_watch(const heap_watch&) = delete;
    heap_watch& operator=(const heap_watch&) = delete;

private:
    static void* allocate(std::size_t size, std::size_t alignment) {
        if constexpr (requires { Watcher::requested(size, alignment); }) {
            if (!Watcher::requested(size, alignment)) return nullptr;
        }
        // At least one byte, aligned at least as a pointer.
        void* p = nullptr;
        if (posix_memalign(&p, alignment < sizeof(void*) ? sizeof(void*) : alignment, size == 0 ? 1 : size) != 0) {
            p = nullptr;
        }
        if constexpr (requires { Watcher::served(p); }) {
            if (p != nullptr) Watcher::served(p);
        }
        return p;
    }
    static void release(void* p) {
        if constexpr (requires { Watcher::released(p); }) Watcher::released(p);
        std::free(p);
    }
    static constexpr runtime_heap_hooks hooks{&allocate, &release};
};

}  // namespace test_support
