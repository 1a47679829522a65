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
#include <vector>

#include "robot/wire.h"

namespace robot {

// What a connect waits for: the name lookup, or the answer of the addresses.
enum class connect_phase { looking_up, connecting };

// One address of the host's, and how far its connect got.
struct address_attempt {
    enum class stage { to_try, waiting, failed };
    std::string shown;  // "127.0.0.1:1230", "[::1]:1230"
    stage now = stage::to_try;
    std::string why;  // the system's reason, once failed
};

// How far a connect has got, for its caller's notices.
struct connect_progress {
    connect_phase phase = connect_phase::looking_up;
    // The host was an address: its one address says no more than it.
    bool host_is_address = false;
    // The host's addresses in the order they are tried; none while the
    // name is looked up.
    std::vector<address_attempt> addresses;
};

// What the connect waits on, for a notice: "waiting on [::1]:1230; 1
// failed; 2 still to try", the addresses cut after three. Empty for a host
// given as an address.
std::string waiting_text(const connect_progress& progress);

// Asked at least every `connect_slice` while a connect waits, with how far
// it got: true gives the attempt up, with `why` set to the reason.
using connect_give_up = std::function<bool(const connect_progress& progress, std::string& why)>;
inline constexpr std::chrono::milliseconds connect_slice{100};
// While an address has not answered, the next one is tried after this long
// beside it, as common clients do; the first to connect is kept.
inline constexpr std::chrono::milliseconds next_address_after{250};

// A connected TCP socket to host:port, close-on-exec, with Nagle's delay
// off: a request and its reply are small frames that must not wait. The
// host is a name, a numeric address, or one in brackets ("[::1]",
// "[fe80::1%lo]"). The addresses a name gives are tried in turn, the two
// families alternating; one that fails passes the turn at once, one that
// is silent after `next_address_after` keeps waiting beside the next (where
// no descriptor is free for the next, the one waited on longest gives its
// up).
// -1 when none connects, with `why` holding the reason: for a name, each
// address's ("[::1]:1230: no answer within 60 s; 127.0.0.1:1230: Connection
// refused"), those with the same reason together, three named and the rest
// counted. `give_up` is asked while a name is looked up and while the
// connects wait; without it they wait as long as the system lets them.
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
