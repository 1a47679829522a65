// The frame reader target's body (frame_reader_check.h). The input's first
// two bytes say how the connection delivers the rest: each receive gets at
// most the first byte's count of bytes, then at most the second's, and so on
// alternately (0: no limit), as a network handing over the stream in small
// segments would. The receives of the code under test go through
// __wrap_recv below (the link wraps recv).
#include <sys/socket.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/broken_promise.h"
#include "fuzz/frame_reader_check.h"
#include "server/message.h"
#include "server/my_socket.h"
#include "server/winsock.h"

namespace {

// A whole input must fit in the socket pair's buffer: it is written before
// anything is read.
constexpr std::size_t k_max_input = 64 * 1024;

struct frame {
    std::uint32_t header_len;
    std::uint32_t cmd_id;
    const std::uint8_t* payload;
    std::uint32_t payload_len;
};

std::uint32_t read_u32(const std::uint8_t* bytes) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The frames a reader must hand over, from a walk that keeps nothing between
// frames.
std::vector<frame> expected_frames(const std::uint8_t* data, std::size_t size) {
    std::vector<frame> frames;
    std::size_t at = 0;
    for (;;) {
        if (size - at < message_header_size) return frames;
        const std::uint32_t header_len = read_u32(data + at);
        const std::uint32_t cmd_id = read_u32(data + at + 4);
        const std::uint32_t payload_len = read_u32(data + at + 8);
        if (header_len < message_header_size || header_len > max_header_len || payload_len > max_payload_len) {
            return frames;
        }
        if (size - at < std::size_t{header_len} + payload_len) return frames;
        at += header_len;
        if (cmd_id != REPLY_ACK) frames.push_back({header_len, cmd_id, data + at, payload_len});
        at += payload_len;
    }
}

[[noreturn]] void fail(const char* what, std::size_t index) {
    throw fuzz::broken_promise("frame " + std::to_string(index) + ": " + what);
}

// The connection being read and its piece sizes.
int g_connection = -1;
std::size_t g_pieces[2] = {0, 0};
std::size_t g_receives = 0;

// One socket object for the whole run, so that the socket layer is started
// once; each input gets a new connection and a new receive buffer.
myTcpSocket& reader() {
    static myTcpSocket* const socket = [] {
        initialize_winsock();
        return new myTcpSocket(platform::invalid_socket);
    }();
    return *socket;
}

}  // namespace

extern "C" ssize_t __real_recv(int fd, void* buffer, std::size_t length, int flags);

extern "C" ssize_t __wrap_recv(int fd, void* buffer, std::size_t length, int flags) {
    if (fd == g_connection) {
        const std::size_t piece = g_pieces[g_receives++ % 2];
        if (piece != 0 && length > piece) length = piece;
    }
    return __real_recv(fd, buffer, length, flags);
}

namespace {

// The connection of one input, closed however the input ends.
struct connection {
    int ends[2] = {-1, -1};
    connection() {
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0)
            throw fuzz::broken_promise(std::string("socketpair: ") + std::strerror(errno));
    }
    ~connection() {
        reader().setSocketId(platform::invalid_socket);
        g_connection = -1;
        for (int fd : ends) {
            if (fd >= 0) ::close(fd);
        }
    }
    connection(const connection&) = delete;
    connection& operator=(const connection&) = delete;
};

}  // namespace

namespace fuzz {

bool check_frame_reader(const std::uint8_t* input, std::size_t input_size) {
    if (input_size < 2 || input_size > k_max_input) return false;
    g_pieces[0] = input[0];
    g_pieces[1] = input[1];
    g_receives = 0;
    const std::uint8_t* const data = input + 2;
    const std::size_t size = input_size - 2;

    connection c;
    std::size_t written = 0;
    while (written < size) {
        const ssize_t n = ::send(c.ends[1], data + written, size - written, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw broken_promise(std::string("send: ") + std::strerror(errno));
        written += static_cast<std::size_t>(n);
    }
    ::close(c.ends[1]);
    c.ends[1] = -1;

    myTcpSocket& socket = reader();
    socket.setSocketId(c.ends[0]);
    g_connection = c.ends[0];
    socket.receiveBuffer() = receive_buffer{};

    const std::vector<frame> expected = expected_frames(data, size);
    std::size_t index = 0;
    for (;; ++index) {
        Message msg;
        const std::int32_t result = receive_message(socket, msg);
        if (result == RECEIVE_PEER_CLOSED) {
            if (index != expected.size()) fail("the connection ended early", index);
            if (!msg.payload.empty() || msg.header_len != 0 || msg.cmd_id != 0 || msg.payload_len != 0) {
                fail("an ended receive changed the message", index);
            }
            break;
        }
        if (index == expected.size()) fail("a frame beyond the bytes sent", index);
        const frame& want = expected[index];
        if (result != static_cast<std::int32_t>(want.payload_len) || msg.header_len != want.header_len ||
            msg.cmd_id != want.cmd_id || msg.payload_len != want.payload_len) {
            fail("wrong header", index);
        }
        if (msg.payload.size() != want.payload_len) fail("wrong payload size", index);
        if (want.payload_len > 0 && std::memcmp(msg.payload.data(), want.payload, want.payload_len) != 0) {
            fail("wrong payload", index);
        }
    }
    // Once ended, a connection stays ended.
    Message after;
    if (receive_message(socket, after) != RECEIVE_PEER_CLOSED) fail("a receive after the end", index);
    return true;
}

}  // namespace fuzz
