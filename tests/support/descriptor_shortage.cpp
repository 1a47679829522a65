#include "tests/support/descriptor_shortage.h"

#include <fcntl.h>
#include <unistd.h>

namespace test_support {

descriptor_shortage::descriptor_shortage(int left) {
    if (::getrlimit(RLIMIT_NOFILE, &before) != 0) return;
    const int lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowest_free < 0) return;
    ::close(lowest_free);
    rlimit scarce = before;
    scarce.rlim_cur = static_cast<rlim_t>(lowest_free + left);
    lowered = ::setrlimit(RLIMIT_NOFILE, &scarce) == 0;
}

void descriptor_shortage::restore() {
    if (lowered) ::setrlimit(RLIMIT_NOFILE, &before);
    lowered = false;
}

}  // namespace test_support
