// The one wait of kelvarom_robot for a descriptor: the socket in either
// direction and its own output (the connect waits on the sockets of all the
// addresses it tries at once, connection.cpp). The caller's verdict, asked
// before every slice, holds the bounds and Ctrl-C; a signal ends a slice at
// once (the robot's handler does not restart calls).
//
// Pure function on the caller's descriptor; no lock.
#pragma once

#include <chrono>
#include <functional>
#include <optional>

namespace robot {

// How long the next slice of a wait may last, or nothing to give it up.
using wait_verdict = std::function<std::optional<std::chrono::milliseconds>()>;

// Waits until `fd` is ready for `events` (POLLIN, POLLOUT); an error or a
// hang-up counts as ready, for the call that follows to tell. False when the
// verdict gave the wait up.
bool wait_ready(int fd, short events, const wait_verdict& go_on);

}  // namespace robot
