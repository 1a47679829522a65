#include "robot/connection.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace robot {
namespace {

// A connect that a signal interrupted goes on by itself: its outcome, with
// errno set on failure.
bool finish_interrupted_connect(int s) {
    pollfd waiting{s, POLLOUT, 0};
    while (::poll(&waiting, 1, -1) < 0) {
        if (errno != EINTR) return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
    errno = error;
    return error == 0;
}

}  // namespace

int connect_tcp(const std::string& host, std::uint16_t port, std::string& why) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int looked_up = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found);
    if (looked_up != 0) {
        why = looked_up == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(looked_up);
        return -1;
    }
    int connected = -1;
    for (const addrinfo* address = found; address != nullptr && connected < 0; address = address->ai_next) {
        const int s = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, address->ai_protocol);
        if (s < 0) {
            why = std::strerror(errno);
            continue;
        }
        const bool connected_now = ::connect(s, address->ai_addr, address->ai_addrlen) == 0 ||
                                   (errno == EINTR && finish_interrupted_connect(s));
        if (!connected_now) {
            why = std::strerror(errno);
            ::close(s);
            continue;
        }
        const int on = 1;
        ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        connected = s;
    }
    ::freeaddrinfo(found);
    return connected;
}

bool send_all(int fd, const std::uint8_t* data, std::size_t size) {
    std::size_t sent = 0;
    while (sent < size) {
        const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool send_frame(int fd, std::uint32_t cmd_id, const bytes& payload) {
    const bytes whole = frame_bytes(cmd_id, payload);
    return send_all(fd, whole.data(), whole.size());
}

frame_reader::result frame_reader::next(frame& out) {
    for (;;) {
        std::size_t used = 0;
        switch (parse_frame(buffer.data() + parsed, buffer.size() - parsed, out, used)) {
        case parse_status::complete:
            parsed += used;
            return result::frame;
        case parse_status::malformed: {
            const bytes header(buffer.begin() + static_cast<std::ptrdiff_t>(parsed),
                               buffer.begin() + static_cast<std::ptrdiff_t>(parsed + header_size));
            why = "header_len " + std::to_string(le32_at(header, 0)) + ", payload_len " +
                  std::to_string(le32_at(header, 8));
            return result::malformed;
        }
        case parse_status::incomplete:
            break;
        }
        if (parsed > 0) {
            buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(parsed));
            parsed = 0;
        }
        std::uint8_t chunk[4096];
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0 || (n < 0 && (errno == ECONNRESET || errno == EPIPE))) {
            why = n == 0 ? "closed" : std::strerror(errno);
            return result::closed;
        }
        if (n < 0) {
            why = errno == EAGAIN || errno == EWOULDBLOCK ? "nothing came in time" : std::strerror(errno);
            return result::failed;
        }
        buffer.insert(buffer.end(), chunk, chunk + n);
    }
}

}  // namespace robot
