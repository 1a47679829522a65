// The process's address space now (VmSize), in bytes; 0 when it cannot be
// read. Reads without allocating, so that it may run where the heap has no
// room left, and so that reading it moves nothing.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

inline std::size_t address_space_now() {
    char text[8192];
    const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t length = 0;
    for (ssize_t n = 0; length + 1 < sizeof text && (n = read(fd, text + length, sizeof text - 1 - length)) > 0;) {
        length += static_cast<std::size_t>(n);
    }
    close(fd);
    text[length] = '\0';
    const char* field = std::strstr(text, "\nVmSize:");
    return field == nullptr ? 0 : std::strtoull(field + 8, nullptr, 10) << 10;
}
