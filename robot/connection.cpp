#include "robot/connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>
#include <utility>

namespace robot {
namespace {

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
            const connect_give_up& give_up, connect_progress& progress, std::string& why) {
    addrinfo numeric = hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    const int at_once = ::getaddrinfo(host.c_str(), service.c_str(), &numeric, found);
    progress.host_is_address = at_once == 0;
    if (at_once != EAI_NONAME || (hints.ai_flags & AI_NUMERICHOST) != 0) return at_once;
    if (!give_up) return ::getaddrinfo(host.c_str(), service.c_str(), &hints, found);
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
        if (give_up(progress, why)) {
            if (::gai_cancel(&pending->request) == EAI_CANCELED) {
                delete pending;
            } else {
                left_to_resolver = pending;
            }
            return EAI_CANCELED;
        }
    }
}

// "127.0.0.1:1230", "[::1]:1230".
std::string shown_address(const addrinfo& address) {
    char host[NI_MAXHOST];
    char service[NI_MAXSERV];
    if (::getnameinfo(address.ai_addr, address.ai_addrlen, host, sizeof host, service, sizeof service,
                      NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
        return "(an address of family " + std::to_string(address.ai_family) + ")";
    }
    return address.ai_family == AF_INET6 ? "[" + std::string(host) + "]:" + service : std::string(host) + ":" + service;
}

// The addresses in the order they are tried: the resolver's, the families
// alternating from the first one's, as common clients do, so that a
// family that does not answer holds the other up for one turn at most.
// The same address twice is tried once.
std::vector<const addrinfo*> in_turn(const addrinfo* found) {
    std::vector<const addrinfo*> first_family, other_family;
    for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
        (a->ai_family == found->ai_family ? first_family : other_family).push_back(a);
    }
    std::vector<const addrinfo*> order;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < std::max(first_family.size(), other_family.size()); ++i) {
        for (const std::vector<const addrinfo*>* family : {&first_family, &other_family}) {
            if (i >= family->size()) continue;
            const addrinfo* a = (*family)[i];
            if (seen.insert(std::string(reinterpret_cast<const char*>(a->ai_addr), a->ai_addrlen)).second) order.push_back(a);
        }
    }
    return order;
}

// The most addresses a text names; the others are counted.
constexpr std::size_t k_addresses_named = 3;

// "A, B, C and 4 more".
std::string address_list(const std::vector<std::string>& shown) {
    std::string text;
    for (std::size_t i = 0; i < shown.size() && i < k_addresses_named; ++i) text += (i == 0 ? "" : ", ") + shown[i];
    if (shown.size() > k_addresses_named) text += " and " + std::to_string(shown.size() - k_addresses_named) + " more";
    return text;
}

// Each address's reason, those with the same reason together, in the
// order tried; the reason alone for a host given as an address.
std::string reasons_text(const connect_progress& progress) {
    const std::vector<address_attempt>& all = progress.addresses;
    if (progress.host_is_address && all.size() == 1) return all.front().why;
    std::vector<std::pair<std::string, std::vector<std::string>>> by_reason;
    for (const address_attempt& a : all) {
        const std::string reason = a.now == address_attempt::stage::to_try ? "not tried" : a.why;
        auto group = std::find_if(by_reason.begin(), by_reason.end(), [&](const auto& g) { return g.first == reason; });
        if (group == by_reason.end()) group = by_reason.insert(by_reason.end(), {reason, {}});
        group->second.push_back(a.shown);
    }
    std::string text;
    for (const auto& [reason, shown] : by_reason) text += (text.empty() ? "" : "; ") + address_list(shown) + ": " + reason;
    return text;
}

// Connects to the addresses in turn (connection.h says how): the connected
// socket, non-blocking still, or -1 with each address's reason recorded,
// and `why` the give-up's when `give_up` gave the connects up.
int connect_in_turn(const std::vector<const addrinfo*>& order, connect_progress& progress, const connect_give_up& give_up,
                    std::string& why) {
    using clock = std::chrono::steady_clock;
    std::vector<address_attempt>& all = progress.addresses;
    // The connects under way, and the address of each.
    std::vector<pollfd> under_way;
    std::vector<std::size_t> address_of;
    std::size_t next = 0;
    // When the next address's turn comes.
    clock::time_point next_due = clock::now();
    int connected = -1;
    const auto failed = [&](std::size_t i, const std::string& why) {
        all[i].now = address_attempt::stage::failed;
        all[i].why = why;
    };
    for (;;) {
        // The next address's turn: at once while no connect is under way,
        // else once the last one begun has waited its while.
        while (connected < 0 && next < order.size() && (under_way.empty() || clock::now() >= next_due)) {
            const addrinfo& address = *order[next];
            // Non-blocking while it connects, so that the wait can be given
            // up and the next address tried beside it.
            const int s =
                ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, address.ai_protocol);
            if (s < 0 && (errno == EMFILE || errno == ENFILE) && !under_way.empty()) {
                // Out of descriptors: the connect waited on longest has had
                // its turn, and gives its descriptor up to this address.
                failed(address_of.front(), "given up for the next address (" + std::string(std::strerror(errno)) + ")");
                ::close(under_way.front().fd);
                under_way.erase(under_way.begin());
                address_of.erase(address_of.begin());
                continue;
            }
            if (s < 0) {
                failed(next++, std::strerror(errno));
                continue;
            }
            const std::size_t i = next++;
            const int outcome = ::connect(s, address.ai_addr, address.ai_addrlen) == 0 ? 0 : errno;
            if (outcome == 0) {
                connected = s;
            } else if (outcome == EINPROGRESS || outcome == EINTR) {
                under_way.push_back({s, POLLOUT, 0});
                address_of.push_back(i);
                all[i].now = address_attempt::stage::waiting;
                next_due = clock::now() + next_address_after;
            } else {
                ::close(s);
                failed(i, std::strerror(outcome));
            }
        }
        if (connected >= 0 || (under_way.empty() && next >= order.size())) break;
        if (give_up && give_up(progress, why)) {
            for (const std::size_t i : address_of) all[i].why = why;
            break;
        }
        long long slice = give_up ? connect_slice.count() : -1;
        if (next < order.size()) {
            const long long due =
                std::max<long long>(std::chrono::ceil<std::chrono::milliseconds>(next_due - clock::now()).count(), 0);
            slice = slice < 0 ? due : std::min(slice, due);
        }
        // A failed poll is a slice gone by: the give-up bounds it.
        if (::poll(under_way.data(), under_way.size(), static_cast<int>(slice)) <= 0) continue;
        // In the order begun: of two that connected at once, the earlier is
        // kept.
        std::size_t still = 0;
        for (std::size_t k = 0; k < under_way.size(); ++k) {
            if (under_way[k].revents == 0) {
                under_way[still] = under_way[k];
                address_of[still++] = address_of[k];
                continue;
            }
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(under_way[k].fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) error = errno;
            if (error == 0 && connected < 0) {
                connected = under_way[k].fd;
                continue;
            }
            ::close(under_way[k].fd);
            if (error != 0) failed(address_of[k], std::strerror(error));
            // Its turn is over: the next address's comes at once.
            next_due = clock::now();
        }
        under_way.resize(still);
        address_of.resize(still);
    }
    // The first to connect is kept: the others are closed.
    for (const pollfd& other : under_way) ::close(other.fd);
    return connected;
}

// Why the lookup refused an IPv6 address with a scope ("fe80::1%eth0"),
// which is an address, never a name; "" when `host` is none. The system
// takes an interface's name as the scope of a link-local address only.
std::string scope_refused(const std::string& host) {
    const std::size_t percent = host.find('%');
    in6_addr address{};
    if (percent == std::string::npos || ::inet_pton(AF_INET6, host.substr(0, percent).c_str(), &address) != 1) {
        return "";
    }
    const std::string scope = host.substr(percent + 1);
    if (IN6_IS_ADDR_LINKLOCAL(&address) || IN6_IS_ADDR_MC_LINKLOCAL(&address)) {
        return "no interface named " + scope + " here";
    }
    return "the scope " + scope + " is no interface number, and only a link-local address takes an interface's name";
}

}  // namespace

std::string waiting_text(const connect_progress& progress) {
    if (progress.host_is_address) return "";
    std::vector<std::string> waiting;
    std::size_t failed = 0, to_try = 0;
    for (const address_attempt& a : progress.addresses) {
        switch (a.now) {
        case address_attempt::stage::waiting: waiting.push_back(a.shown); break;
        case address_attempt::stage::failed: ++failed; break;
        case address_attempt::stage::to_try: ++to_try; break;
        }
    }
    std::string text = "waiting on " + (waiting.empty() ? std::string("none") : address_list(waiting));
    if (failed > 0) text += "; " + std::to_string(failed) + " failed";
    if (to_try > 0) text += "; " + std::to_string(to_try) + " still to try";
    return text;
}

int connect_tcp(const std::string& host, std::uint16_t port, std::string& why, const connect_give_up& give_up) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    // An address in brackets is that address, never a name.
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed) hints.ai_flags |= AI_NUMERICHOST;
    const std::string name = bracketed ? host.substr(1, host.size() - 2) : host;
    const std::string scope_why = scope_refused(name);
    if (!scope_why.empty()) hints.ai_flags |= AI_NUMERICHOST;
    connect_progress progress;
    addrinfo* found = nullptr;
    const int looked_up = look_up(name, std::to_string(port), hints, &found, give_up, progress, why);
    if (looked_up == EAI_CANCELED) return -1;
    if (looked_up != 0) {
        why = !scope_why.empty() && looked_up == EAI_NONAME ? scope_why
              : bracketed && looked_up == EAI_NONAME ? "not a numeric address in brackets"
              : looked_up == EAI_SYSTEM            ? std::strerror(errno)
                                                   : ::gai_strerror(looked_up);
        return -1;
    }
    const std::vector<const addrinfo*> order = in_turn(found);
    progress.phase = connect_phase::connecting;
    for (const addrinfo* address : order) progress.addresses.push_back({.shown = shown_address(*address), .why = {}});
    const int connected = connect_in_turn(order, progress, give_up, why);
    ::freeaddrinfo(found);
    if (connected >= 0 && ::fcntl(connected, F_SETFL, ::fcntl(connected, F_GETFL) & ~O_NONBLOCK) != 0) {
        why = std::strerror(errno);
        ::close(connected);
        return -1;
    }
    if (connected < 0) {
        why = reasons_text(progress);
        return -1;
    }
    const int on = 1;
    ::setsockopt(connected, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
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
