#include "platform/terminal_output.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <termios.h>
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

// Whether `descriptor` is the calling process's controlling terminal.
bool controlling_terminal(int descriptor) {
    const pid_t session = ::tcgetsid(descriptor);
    return session >= 0 && session == ::getsid(0);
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
        if (ttyname_r(descriptor, name, sizeof name) == 0) twin = ::open(name, flags);
    }
    if (twin >= 0 && !same_device(descriptor, twin)) {
        // Not whatever took the name since.
        ::close(twin);
        twin = -1;
    }
    // A terminal the process may not open by its name (another user's, as
    // after su) is still the controlling terminal that it runs on: /dev/tty
    // opens that one whatever its own permissions.
    if (twin < 0 && controlling_terminal(descriptor)) twin = ::open("/dev/tty", flags);
    return twin;
}

}  // namespace platform
