#include "robot/connection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "robot/ready_wait.h"

namespace robot {
namespace {

// Waits for a non-blocking connect under way: 0 when it connected, the
// system's error when it failed, -1 when `give_up` gave it up.
int finish_connect(int s, const connect_give_up& give_up, std::string& why) {
    const bool connected = wait_ready(s, POLLOUT, [&]() -> std::optional<std::chrono::milliseconds> {
        if (give_up && give_up(connect_phase::connecting, why)) return std::nullopt;
        return connect_slice;
    });
    if (!connected) return -1;
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno;
    return error;
}

// A name lookup of the resolver's, owned by its thread until it ends.
struct lookup {
    std::string host, service;
    addrinfo hints;
    gaicb request{};
};
// One given up while it still ran: left to the resolver, and reachable.
lookup* left_to_resolver = nullptr;

// Looks host and service up as getaddrinfo does. With `give_up`, a name the
// resolver must ask for is looked up aside, and the lookup left to itself
// when `give_up` says so: EAI_CANCELED, with `why` set.
int look_up(const std::string& host, const std::string& service, const addrinfo& hints, addrinfo** found,
            const connect_give_up& give_up, std::string& why) {
    addrinfo numeric = hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    const int at_once = ::getaddrinfo(host.c_str(), service.c_str(), give_up ? &numeric : &hints, found);
    if (!give_up || at_once != EAI_NONAME) return at_once;
    auto* pending = new lookup{host, service, hints};
    pending->request.ar_name = pending->host.c_str();
    pending->request.ar_service = pending->service.c_str();
    pending->request.ar_request = &pending->hints;
    gaicb* list[] = {&pending->request};
    const int started = ::getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr);
    if (started != 0) {
        delete pending;
        return started;
    }
    const auto slice = std::chrono::duration_cast<std::chrono::nanoseconds>(connect_slice);
    const timespec most{0, static_cast<long>(slice.count())};
    for (;;) {
        ::gai_suspend(list, 1, &most);
        const int state = ::gai_error(&pending->request);
        if (state != EAI_INPROGRESS) {
            *found = pending->request.ar_result;
            delete pending;
            return state;
        }
        if (give_up(connect_phase::looking_up, why)) {
            if (::gai_cancel(&pending->request) == EAI_CANCELED) {
                delete pending;
            } else {
                left_to_resolver = pending;
            }
            return EAI_CANCELED;
        }
    }
}

}  // namespace

int connect_tcp(const std::string& host, std::uint16_t port, std::string& why, const connect_give_up& give_up) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int looked_up = look_up(host, service, hints, &found, give_up, why);
    if (looked_up == EAI_CANCELED) return -1;
    if (looked_up != 0) {
        why = looked_up == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(looked_up);
        return -1;
    }
    int connected = -1;
    for (const addrinfo* address = found; address != nullptr && connected < 0; address = address->ai_next) {
        // Non-blocking while it connects, so that the wait can be given up.
        const int s =
            ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address->ai_protocol);
        if (s < 0) {
            why = std::strerror(errno);
            continue;
        }
        int outcome = ::connect(s, address->ai_addr, address->ai_addrlen) == 0 ? 0 : errno;
        if (outcome == EINPROGRESS || outcome == EINTR) outcome = finish_connect(s, give_up, why);
        if (outcome == 0) outcome = ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) & ~O_NONBLOCK) == 0 ? 0 : errno;
        if (outcome != 0) {
            if (outcome > 0) why = std::strerror(outcome);
            ::close(s);
            if (outcome < 0) break;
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

frame_reader::result frame_reader::take(frame& out) {
    std::size_t used = 0;
    switch (parse_frame(buffer.data() + parsed, buffer.size() - parsed, out, used)) {
    case parse_status::complete:
        parsed += used;
        return result::frame;
    case parse_status::malformed: {
        const bytes header(buffer.begin() + static_cast<std::ptrdiff_t>(parsed),
                           buffer.begin() + static_cast<std::ptrdiff_t>(parsed + header_size));
        why = "header_len " + std::to_string(le32_at(header, 0)) + ", payload_len " + std::to_string(le32_at(header, 8));
        return result::malformed;
    }
    case parse_status::incomplete:
        break;
    }
    if (parsed > 0) {
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(parsed));
        parsed = 0;
    }
    return result::nothing_yet;
}

frame_reader::result frame_reader::receive(int flags, std::size_t& got) {
    std::uint8_t chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, flags);
    got = n > 0 ? static_cast<std::size_t>(n) : 0;
    if (n > 0) {
        buffer.insert(buffer.end(), chunk, chunk + n);
        return result::nothing_yet;
    }
    if (n < 0 && (errno == EINTR || ((flags & MSG_DONTWAIT) != 0 && (errno == EAGAIN || errno == EWOULDBLOCK)))) {
        return result::nothing_yet;
    }
    if (n == 0 || errno == ECONNRESET || errno == EPIPE) {
        why = n == 0 ? "closed" : std::strerror(errno);
        return result::closed;
    }
    why = errno == EAGAIN || errno == EWOULDBLOCK ? "nothing came in time" : std::strerror(errno);
    return result::failed;
}

frame_reader::result frame_reader::next(frame& out) {
    for (;;) {
        result got = take(out);
        if (got != result::nothing_yet) return got;
        std::size_t bytes_in = 0;
        got = receive(0, bytes_in);
        if (got != result::nothing_yet) return got;
    }
}

frame_reader::result frame_reader::receive_available(std::size_t& got) { return receive(MSG_DONTWAIT, got); }

}  // namespace robot
