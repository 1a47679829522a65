#include "platform/terminal_output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace platform {
namespace {

bool same_device(int a, int b) {
    struct stat first {};
    struct stat second {};
    return fstat(a, &first) == 0 && fstat(b, &second) == 0 && S_ISCHR(second.st_mode) &&
           first.st_rdev == second.st_rdev;
}

}  // namespace

int open_terminal_twin(int descriptor) noexcept {
    if (descriptor < 0 || descriptor > 2 || isatty(descriptor) != 1) return -1;
    const int flags = (descriptor == 0 ? O_RDONLY : O_WRONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    // Through /proc, which names the very device; else by the name the
    // system gives it.
    char path[32];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", descriptor);
    int twin = ::open(path, flags);
    if (twin < 0) {
        char name[PATH_MAX];
        if (ttyname_r(descriptor, name, sizeof name) != 0) return -1;
        twin = ::open(name, flags);
    }
    if (twin < 0) return -1;
    // The same device, not whatever took the name since.
    if (!same_device(descriptor, twin)) {
        ::close(twin);
        return -1;
    }
    return twin;
}

}  // namespace platform
