#include "robot/standard_descriptors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

namespace robot {
namespace {

// One bit for each of descriptors 0, 1 and 2.
unsigned g_closed_at_start = 0;

bool is_null_device(const struct stat& status) {
    return S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, 3);
}

// The kernel's null device, character device 1:3 whatever its name. Looked
// at before it is opened: opening another device may act on it, and a FIFO
// would wait for its other end.
int open_null_device(const char* path, int access) {
    struct stat status{};
    if (::stat(path, &status) != 0 || !is_null_device(status)) return -1;
    const int fd = ::open(path, access | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return -1;
    if (::fstat(fd, &status) != 0 || !is_null_device(status)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// The read end of a pipe whose write end is closed: an end of file at once,
// as /dev/null reads.
int open_empty_input() {
    int ends[2];
    if (::pipe(ends) != 0) return -1;
    ::close(ends[1]);
    return ends[0];
}

}  // namespace

void open_closed_standard_descriptors(const char* null_device) noexcept {
    // In ascending order: every lower descriptor is held by then, so what
    // is opened takes the one that is missing.
    for (int descriptor = STDIN_FILENO; descriptor <= STDERR_FILENO; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) continue;
        g_closed_at_start |= 1u << descriptor;
        const bool input = descriptor == STDIN_FILENO;
        int held = open_null_device(null_device, input ? O_RDONLY : O_WRONLY);
        // "/" as a path only: neither a file nor a socket, nothing to write.
        if (held < 0) held = input ? open_empty_input() : ::open("/", O_PATH);
        if (held >= 0 && held != descriptor) {
            ::dup2(held, descriptor);
            ::close(held);
        }
    }
}

bool closed_at_start(int descriptor) noexcept {
    return descriptor >= STDIN_FILENO && descriptor <= STDERR_FILENO && (g_closed_at_start & (1u << descriptor)) != 0;
}

}  // namespace robot
