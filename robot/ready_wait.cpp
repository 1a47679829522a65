#include "robot/ready_wait.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

namespace robot {

bool wait_ready(int fd, short events, const wait_verdict& go_on) {
    for (;;) {
        const std::optional<std::chrono::milliseconds> slice = go_on();
        if (!slice) return false;
        pollfd waiting{fd, events, 0};
        const int ready = ::poll(&waiting, 1, static_cast<int>(std::max<long long>(slice->count(), 0)));
        // A failed poll is left to the call that follows, as an error is.
        if (ready > 0 || (ready < 0 && errno != EINTR)) return true;
    }
}

}  // namespace robot
