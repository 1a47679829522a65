// A scripted stand-in for the robot simulator, the far end of one connection
// of the code under test.
//
// It sends whatever the test scripts (frames with any header, acknowledgement
// frames, raw bytes), closes or resets its end, and records everything it
// receives, both as raw bytes and as parsed frames. A responder, when set,
// sees every received frame on the peer's reader thread and may answer it, so
// that a test can play the simulator's side of a request/reply exchange.
// Works over TCP loopback or over a socket pair; uses plain POSIX sockets and
// the robot's wire encodings, nothing of the code under test.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "robot/wire.h"

namespace test_support {

// The wire encodings and the frame are the robot's (robot/wire.h).
using robot::bytes;
using robot::concat;
using robot::frame;
using robot::frame_bytes;
using robot::header_bytes;
using robot::le32;

// A port on 127.0.0.1 that is bound, not listening, while this lives: a
// connection to it is refused, and no other socket can listen on it. (A
// server under test binds port 0 instead of a port found free: another
// socket could take that before the bind.)
class unlistened_port {
public:
    unlistened_port();
    ~unlistened_port();
    unlistened_port(const unlistened_port&) = delete;
    unlistened_port& operator=(const unlistened_port&) = delete;

    // 0 when no port could be bound.
    std::uint16_t number() const { return port; }

private:
    int fd = -1;
    std::uint16_t port = 0;
};

class simulator_peer {
public:
    using responder = std::function<void(const frame& received, simulator_peer& peer)>;
    static constexpr std::chrono::milliseconds default_wait{5000};

    // Connects to 127.0.0.1:port, which must be listening. Null on failure.
    static std::unique_ptr<simulator_peer> connect(std::uint16_t port);
    // As connect, from the loopback address `source` ("127.0.0.9"), so that
    // the peer's address is another than 127.0.0.1's.
    static std::unique_ptr<simulator_peer> connect_from(const char* source, std::uint16_t port);
    // A new connected socket pair: the peer keeps one end; the other end is
    // stored in *other_end for the code under test, which then owns it.
    static std::unique_ptr<simulator_peer> over_socketpair(int* other_end);

    ~simulator_peer();
    simulator_peer(const simulator_peer&) = delete;
    simulator_peer& operator=(const simulator_peer&) = delete;

    // Set before the traffic it answers; runs on the reader thread.
    void set_responder(responder answer);

    // Each sends everything or returns false.
    bool send_raw(const bytes& data);
    bool send_frame(std::uint32_t cmd_id, const bytes& payload = {});
    bool send_ack();

    // An orderly close of the sending side: the other end reads the end of
    // the stream. The peer goes on recording what still arrives.
    void close();
    // An abortive close (linger 0): the other end sees the connection reset.
    // Recording stops. Over a socket pair this is a plain close.
    void reset();

    std::vector<frame> frames() const;
    bytes raw() const;
    // False when the count is not reached within the time.
    bool wait_for_frames(std::size_t count, std::chrono::milliseconds timeout = default_wait);
    // Waits until the count is reached or the other end has gone; true when
    // the count was reached.
    bool wait_for_frames_or_end(std::size_t count, std::chrono::milliseconds timeout = default_wait);
    // Waits until the other end has closed or reset the connection.
    bool wait_for_end(std::chrono::milliseconds timeout = default_wait);
    bool ended() const;

private:
    explicit simulator_peer(int fd, bool is_tcp);
    void read_loop();
    void parse_new_frames(std::vector<frame>& fresh);
    void stop_reader();

    int fd;
    bool is_tcp;
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::mutex send_mutex;
    bytes received;
    std::size_t parsed = 0;
    bool malformed = false;
    std::vector<frame> received_frames;
    bool other_end_gone = false;
    std::atomic<bool> stopping{false};
    responder answer;
    std::thread reader;
};

}  // namespace test_support
