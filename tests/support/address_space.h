// A process's address space as the kernel counts it against RLIMIT_AS: now
// (VmSize) and at its peak (VmPeak), in bytes; 0 when it cannot be read.
// Reads without allocating, so that it may run where the heap has no room
// left, and so that reading one's own moves nothing.
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace test_support {

// `field` ("VmSize:") of /proc/<pid>/status, or of /proc/self/status for 0.
inline std::size_t address_space_field(pid_t pid, const char* field) {
    char path[64];
    if (pid == 0) {
        std::strcpy(path, "/proc/self/status");
    } else {
        std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(pid));
    }
    char text[8192];
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    std::size_t length = 0;
    for (ssize_t n = 0; length + 1 < sizeof text && (n = read(fd, text + length, sizeof text - 1 - length)) > 0;) {
        length += static_cast<std::size_t>(n);
    }
    close(fd);
    text[length] = '\0';
    char line[32] = "\n";
    std::strncat(line, field, sizeof line - 2);
    const char* found = std::strstr(text, line);
    return found == nullptr ? 0 : std::strtoull(found + std::strlen(line), nullptr, 10) << 10;
}

// This process's address space now.
inline std::size_t address_space_now() { return address_space_field(0, "VmSize:"); }

// The most address space `pid` has held so far.
inline std::size_t address_space_peak(pid_t pid) { return address_space_field(pid, "VmPeak:"); }

}  // namespace test_support
