#include "tests/support/descriptor_shortage.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace test_support {

namespace {

int highest_open_descriptor() {
    int highest = -1;
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.') highest = std::max(highest, std::atoi(entry->d_name));
        }
        ::closedir(dir);
    }
    return highest;
}

}  // namespace

descriptor_shortage::descriptor_shortage(int left) {
    if (::getrlimit(RLIMIT_NOFILE, &before) != 0) return;
    // Descriptors open above the limit stay usable, but one of them closed
    // during the shortage could not be had again, as it would be in a real
    // shortage: the free ones below the highest open one are taken first.
    const int highest = highest_open_descriptor();
    int lowest_free = -1;
    for (;;) {
        const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0 && errno == EMFILE) {
            // One open above the limit (inherited from a process whose limit
            // was higher): every descriptor below the limit is taken now.
            lowest_free = static_cast<int>(before.rlim_cur);
            break;
        }
        if (fd < 0) {
            restore();
            return;
        }
        if (fd > highest) {
            ::close(fd);
            lowest_free = fd;
            break;
        }
        fillers.push_back(fd);
    }
    rlimit scarce = before;
    scarce.rlim_cur = static_cast<rlim_t>(lowest_free + left);
    lowered = ::setrlimit(RLIMIT_NOFILE, &scarce) == 0;
    if (!lowered) restore();
}

void descriptor_shortage::restore() {
    if (lowered) ::setrlimit(RLIMIT_NOFILE, &before);
    lowered = false;
    for (const int fd : fillers) ::close(fd);
    fillers.clear();
}

}  // namespace test_support
