// The program's replacements of the global allocation operators: every form
// goes through mm_allocate and mm_free, so the calling thread's
// thread_alloc_policy decides where each block comes from. They are linked
// into every executable that uses the runtime (see runtime/CMakeLists.txt)
// and serve from static initialisation to the end of the process.
#include <cstddef>
#include <new>

#include "runtime/mm_allocate.h"

namespace {

void* allocate_or_null(std::size_t size, std::size_t alignment) noexcept {
    try {
        return mm_allocate_aligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

void* operator new(std::size_t size) { return mm_allocate(size); }
void* operator new[](std::size_t size) { return mm_allocate(size); }
void* operator new(std::size_t size, std::align_val_t alignment) {
    return mm_allocate_aligned(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return mm_allocate_aligned(size, static_cast<std::size_t>(alignment));
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size, 1); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate_or_null(size, 1); }
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_or_null(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return allocate_or_null(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* p) noexcept { mm_free(p); }
void operator delete[](void* p) noexcept { mm_free(p); }
void operator delete(void* p, std::size_t) noexcept { mm_free(p); }
void operator delete[](void* p, std::size_t) noexcept { mm_free(p); }
void operator delete(void* p, std::align_val_t) noexcept { mm_free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { mm_free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { mm_free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { mm_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { mm_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { mm_free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { mm_free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { mm_free(p); }
