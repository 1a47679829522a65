// The simulator's end of a TCP connection to the controller, over plain
// POSIX sockets: connecting by host and port, sending whole frames, and
// reading frames one after the other.
//
// A descriptor is written by one thread at a time and read by one thread at
// a time; a frame_reader is used by one thread.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "robot/wire.h"

namespace robot {

// What a connect waits for: the name lookup, or the answer of the address.
enum class connect_phase { looking_up, connecting };
// Asked at least every `connect_slice` while a connect waits, with what it
// waits for: true gives the attempt up, with `why` set to the reason.
using connect_give_up = std::function<bool(connect_phase phase, std::string& why)>;
inline constexpr std::chrono::milliseconds connect_slice{100};

// A connected TCP socket to host:port (a name or a numeric address; each
// address the name has is tried in turn), close-on-exec, with Nagle's delay
// off: a request and its reply are small frames that must not wait. -1 on
// failure, with `why` holding the system's reason. `give_up` is asked while
// a name is looked up and while a connect waits; without it they wait as
// long as the system lets them.
int connect_tcp(const std::string& host, std::uint16_t port, std::string& why, const connect_give_up& give_up = {});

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
        failed,     // the receive failed for another reason
        nothing_yet,  // no whole frame within the wait, or a signal came
    };

    explicit frame_reader(int fd) : fd(fd) {}

    // Blocks until a whole frame has come or the connection ends.
    result next(frame& out);
    // Without waiting, for a caller that waits itself: the next frame of
    // those received so far, or nothing_yet.
    result take(frame& out);
    // One receive of what has come, without waiting: nothing_yet after it
    // took `got` bytes (none when nothing was there, or a signal came).
    result receive_available(std::size_t& got);
    // Why the last result was not a frame: the system's text (closed,
    // failed) or the frame's header (malformed).
    const std::string& failure() const { return why; }

private:
    // One recv into the buffer: nothing_yet when it took `got` bytes (or
    // none were there, with MSG_DONTWAIT), or a signal interrupted it.
    result receive(int flags, std::size_t& got);

    int fd;
    bytes buffer;
    std::size_t parsed = 0;
    std::string why;
};

}  // namespace robot
