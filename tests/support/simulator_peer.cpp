/*
 * Plays the far end of a connection for a test, over a real socket. The static makers return null
 * on failure; otherwise the new peer starts a reader thread, which appends what arrives to one
 * buffer, cuts frames from it, wakes the waiting test and then hands the new frames to the
 * responder. One mutex guards the recorded data and the responder, another the sending side. The
 * descriptor is closed only after the reader has been joined.
 */
#include "tests/support/simulator_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "robot/connection.h"

namespace test_support {

namespace {

// A socket bound to a port of the system's choosing on 127.0.0.1, and the
// port; -1 and 0 on failure.
int bind_loopback_port(std::uint16_t& port) {
    port = 0;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Port 0 lets the system choose; getsockname then writes the chosen port into the address.
    if (::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(s);
        return -1;
    }
    port = ntohs(address.sin_port);
    return s;
}

}  // namespace

unlistened_port::unlistened_port() { fd = bind_loopback_port(port); }

unlistened_port::~unlistened_port() {
    if (fd >= 0) ::close(fd);
}

std::unique_ptr<simulator_peer> simulator_peer::connect(std::uint16_t port) {
    std::string why;
    const int s = robot::connect_tcp("127.0.0.1", port, why);
    if (s < 0) return nullptr;
    return std::unique_ptr<simulator_peer>(new simulator_peer(s, true));
}

std::unique_ptr<simulator_peer> simulator_peer::connect_from(const char* source, std::uint16_t port) {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return nullptr;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The source port stays 0, so only the address is fixed and the system picks the port.
    if (::inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
        ::bind(s, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(s, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
        ::close(s);
        return nullptr;
    }
    return std::unique_ptr<simulator_peer>(new simulator_peer(s, true));
}

std::unique_ptr<simulator_peer> simulator_peer::over_socketpair(int* other_end) {
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return nullptr;
    *other_end = ends[1];
    return std::unique_ptr<simulator_peer>(new simulator_peer(ends[0], false));
}

simulator_peer::simulator_peer(int fd, bool is_tcp) : fd(fd), is_tcp(is_tcp) {
    // Started in the body, once every member that the loop uses is initialized.
    reader = std::thread([this] { read_loop(); });
}

simulator_peer::~simulator_peer() {
    stop_reader();
    if (fd >= 0) ::close(fd);
}

void simulator_peer::set_responder(responder r) {
    std::lock_guard<std::mutex> lock(mutex);
    answer = std::move(r);
}

bool simulator_peer::send_raw(const bytes& data) {
    // Held for the whole send, so that frames from the test and from a responder cannot
    // interleave. The reader can still record meanwhile, as that takes the other mutex.
    std::lock_guard<std::mutex> lock(send_mutex);
    return fd >= 0 && robot::send_all(fd, data.data(), data.size());
}

bool simulator_peer::send_frame(std::uint32_t cmd_id, const bytes& payload) {
    return send_raw(frame_bytes(cmd_id, payload));
}

bool simulator_peer::send_ack() { return send_frame(2); }

void simulator_peer::close() {
    std::lock_guard<std::mutex> lock(send_mutex);
    // Only the sending half ends; the descriptor stays open for the reader.
    if (fd >= 0) ::shutdown(fd, SHUT_WR);
}

void simulator_peer::reset() {
    // Joined before the lock is taken: a responder still sending needs send_mutex, and holding it
    // here would deadlock. For the same reason a responder, which runs on the reader thread, must
    // not call reset.
    stop_reader();
    std::lock_guard<std::mutex> lock(send_mutex);
    if (fd < 0) return;
    if (is_tcp) {
        const ::linger abortive{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    }
    ::close(fd);
    // Later sends return false, and the destructor does not close the descriptor twice.
    fd = -1;
}

std::vector<frame> simulator_peer::frames() const {
    std::lock_guard<std::mutex> lock(mutex);
    return received_frames;
}

bytes simulator_peer::raw() const {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
}

bool simulator_peer::wait_for_frames(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    // The count runs from the start of the connection: after 3 frames, waiting for 2 more takes a
    // count of 5.
    return changed.wait_for(lock, timeout, [&] { return received_frames.size() >= count; });
}

bool simulator_peer::wait_for_frames_or_end(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait_for(lock, timeout, [&] { return received_frames.size() >= count || other_end_gone; });
    return received_frames.size() >= count;
}

bool simulator_peer::wait_for_end(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return other_end_gone; });
}

bool simulator_peer::ended() const {
    std::lock_guard<std::mutex> lock(mutex);
    return other_end_gone;
}

void simulator_peer::stop_reader() {
    // The reader sees the flag after at most one poll of 20 ms, or once a running responder
    // returns. After a reset the thread is no longer joinable, so the destructor's call does
    // nothing.
    stopping = true;
    if (reader.joinable()) reader.join();
}

void simulator_peer::read_loop() {
    std::uint8_t chunk[65536];
    while (!stopping) {
        pollfd waiting{fd, POLLIN, 0};
        // A short poll so that reset and the destructor can stop the reader.
        const int ready = ::poll(&waiting, 1, 20);
        if (ready <= 0) continue;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        std::vector<frame> fresh;
        responder current;
        {
            std::lock_guard<std::mutex> lock(mutex);
            // 0 is an orderly end and a negative value an error such as a reset; both count as the
            // end.
            if (n <= 0) {
                other_end_gone = true;
            } else {
                received.insert(received.end(), chunk, chunk + n);
                parse_new_frames(fresh);
            }
            current = answer;
        }
        changed.notify_all();
        // Called without the lock, so that a responder may use frames() or set_responder().
        // Waiters were woken already: a frame being counted does not mean that its answer has been
        // sent.
        if (current) {
            for (const frame& f : fresh) current(f, *this);
        }
        if (n <= 0) return;
    }
}

void simulator_peer::parse_new_frames(std::vector<frame>& fresh) {
    // Once malformed, the stream has no known frame boundary: later bytes are still recorded, but
    // not parsed.
    while (!malformed) {
        frame f;
        std::size_t used = 0;
        const robot::parse_status status = robot::parse_frame(received.data() + parsed, received.size() - parsed, f, used);
        if (status == robot::parse_status::incomplete) return;
        if (status == robot::parse_status::malformed) {
            malformed = true;
            return;
        }
        // The buffer keeps its bytes for raw(); only the offset moves. With 30 bytes received and
        // a first frame of 20, the next parse starts at 20 and sees 10.
        parsed += used;
        received_frames.push_back(f);
        fresh.push_back(std::move(f));
    }
}

}  // namespace test_support
