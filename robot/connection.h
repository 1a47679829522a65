// The simulator's end of a TCP connection to the controller, over plain
// POSIX sockets: connecting by host and port, sending whole frames, and
// reading frames one after the other.
//
// A descriptor is written by one thread at a time and read by one thread at
// a time; a frame_reader is used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "robot/wire.h"

namespace robot {

// A connected TCP socket to host:port (a name or a numeric address; each
// address the name has is tried in turn), close-on-exec, with Nagle's delay
// off: a request and its reply are small frames that must not wait. -1 on
// failure, with `why` holding the system's reason.
int connect_tcp(const std::string& host, std::uint16_t port, std::string& why);

// Sends all `size` bytes, continuing short sends. False when the connection
// failed; never raises SIGPIPE.
bool send_all(int fd, const std::uint8_t* data, std::size_t size);
bool send_frame(int fd, std::uint32_t cmd_id, const bytes& payload = {});

// Reads the frames of one connection in order, through a buffer of its own.
class frame_reader {
public:
    enum class result {
        frame,      // the next frame is in `out`
        closed,     // the other end closed the connection (or reset it)
        malformed,  // a frame out of bounds: the stream cannot be followed
        failed,     // the receive failed for another reason, or timed out
    };

    explicit frame_reader(int fd) : fd(fd) {}

    // Blocks until a whole frame has come or the connection ends.
    result next(frame& out);
    // Why the last result was not a frame: the system's text (closed,
    // failed) or the frame's header (malformed).
    const std::string& failure() const { return why; }

private:
    int fd;
    bytes buffer;
    std::size_t parsed = 0;
    std::string why;
};

}  // namespace robot
