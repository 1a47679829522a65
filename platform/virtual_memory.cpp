#include "platform/virtual_memory.h"

#include <sys/mman.h>

#include <cerrno>

#include "platform/errors.h"

namespace platform {

void* reserve_memory(std::size_t size) {
    if (size == 0) {
        set_last_error(err::invalid_parameter);
        return nullptr;
    }
    // Not writable yet, so the system charges nothing until the commit.
    void* base = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) {
        set_last_error_from_errno(errno);
        return nullptr;
    }
    return base;
}

bool commit_memory(void* base, std::size_t size) {
    // Making a private mapping writable is where the system charges it
    // against its commit limit.
    if (mprotect(base, size, PROT_READ | PROT_WRITE) != 0) {
        set_last_error_from_errno(errno);
        return false;
    }
    return true;
}

void release_memory(void* base, std::size_t size) { munmap(base, size); }

bool memory_to_spare(std::size_t size) {
    const int saved = errno;
    // Writable and without MAP_NORESERVE: charged as malloc's own mappings are.
    void* probe = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    const bool spare = probe != MAP_FAILED;
    if (spare) munmap(probe, size);
    errno = saved;
    return spare;
}

}  // namespace platform
