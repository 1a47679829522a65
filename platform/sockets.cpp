/*
 * Wraps Linux TCP sockets and host lookups behind WinSock-style results: failed system calls have
 * their errno translated into the thread's last error, and the wrapper returns a failure value.
 * Failed sends and receives also keep the raw errno in a second thread-local value, from which the
 * connection-loss queries answer. Transfers and accepts that a signal interrupts are restarted,
 * while close and connect treat an interruption separately. Host lookups go to a replacement
 * function when one is set, otherwise to the system resolver.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/errors.h"
#include "platform/standard_descriptors.h"

namespace platform {
namespace {

std::atomic<int> g_start_count{0};

// Read by lookups on any thread while a test sets them.
std::atomic<host_lookup_by_name> g_lookup_by_name{nullptr};
std::atomic<host_lookup_by_addr> g_lookup_by_addr{nullptr};

// Must directly follow the failed call, because another library call in between could overwrite
// errno.
int fail_with_errno() {
    set_last_error(wsa_code_from_errno(errno));
    return socket_error;
}

// The errno of the calling thread's last failed send or receive.
thread_local int t_transfer_errno = 0;

// Keeps the raw errno as well, because the translation merges values: EPIPE and ECONNRESET both
// become wsa::econnreset, yet last_connection_loss tells them apart.
int fail_transfer() {
    t_transfer_errno = errno;
    return fail_with_errno();
}

int option_name(socket_option option) {
    switch (option) {
    case socket_option::debug: return SO_DEBUG;
    case socket_option::reuse_addr: return SO_REUSEADDR;
    case socket_option::keep_alive: return SO_KEEPALIVE;
    case socket_option::send_buffer: return SO_SNDBUF;
    case socket_option::receive_buffer: return SO_RCVBUF;
    }
    return -1;
}

// The resolver reports failures as h_errno values; a value outside the four cases falls back on
// the errno that the lookup returned, or on no_recovery if that is 0.
std::uint32_t code_from_h_errno(int h_error, int saved_errno) {
    switch (h_error) {
    case HOST_NOT_FOUND: return wsa::host_not_found;
    case TRY_AGAIN: return wsa::try_again;
    case NO_RECOVERY: return wsa::no_recovery;
    case NO_DATA: return wsa::no_data;
    default: return saved_errno != 0 ? wsa_code_from_errno(saved_errno) : wsa::no_recovery;
    }
}

bool fill_entry(const hostent& found, host_entry* entry) {
    if (found.h_addrtype != AF_INET || found.h_length != 4) {
        set_last_error(wsa::no_data);
        return false;
    }
    entry->name = found.h_name != nullptr ? found.h_name : "";
    entry->addresses.clear();
    for (char** address = found.h_addr_list; address != nullptr && *address != nullptr; ++address) {
        std::uint32_t value = 0;
        // The bytes stay in network order, and memcpy avoids reading a possibly misaligned address
        // as an integer.
        std::memcpy(&value, *address, 4);
        entry->addresses.push_back(value);
    }
    return true;
}

// Runs a *_r lookup with a buffer that grows while the lookup says ERANGE.
template <typename Lookup>
bool system_lookup(Lookup lookup, host_entry* entry) {
    std::vector<char> buffer(1024);
    for (;;) {
        hostent storage{};
        hostent* found = nullptr;
        int h_error = 0;
        const int rc = lookup(&storage, buffer.data(), buffer.size(), &found, &h_error);
        // Doubling from 1024 reaches 1048576 after ten retries; ERANGE at that size counts as a
        // failure, so the loop ends.
        if (rc == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (rc != 0 || found == nullptr) {
            set_last_error(code_from_h_errno(h_error, rc));
            return false;
        }
        // The result points into storage and buffer, so it must be copied into the entry before
        // they go out of scope.
        return fill_entry(*found, entry);
    }
}

}  // namespace

std::uint32_t wsa_code_from_errno(int e) noexcept {
    switch (e) {
    case 0: return 0;
    case EINTR: return wsa::eintr;
    case EACCES:
    case EPERM: return wsa::eacces;
    case EFAULT: return wsa::efault;
    case EINVAL: return wsa::einval;
    case EMFILE:
    case ENFILE: return wsa::emfile;
    case EWOULDBLOCK: return wsa::ewouldblock;
    case EINPROGRESS: return wsa::einprogress;
    case EALREADY: return wsa::ealready;
    case EBADF:
    case ENOTSOCK: return wsa::enotsock;
    case EDESTADDRREQ: return wsa::edestaddrreq;
    case EMSGSIZE: return wsa::emsgsize;
    case EPROTOTYPE: return wsa::eprototype;
    case ENOPROTOOPT: return wsa::enoprotoopt;
    case EPROTONOSUPPORT: return wsa::eprotonosupport;
    case ESOCKTNOSUPPORT: return wsa::esocktnosupport;
    case EOPNOTSUPP: return wsa::eopnotsupp;
    case EPFNOSUPPORT: return wsa::epfnosupport;
    case EAFNOSUPPORT: return wsa::eafnosupport;
    case EADDRINUSE: return wsa::eaddrinuse;
    case EADDRNOTAVAIL: return wsa::eaddrnotavail;
    case ENETDOWN: return wsa::enetdown;
    case ENETUNREACH: return wsa::enetunreach;
    case ENETRESET: return wsa::enetreset;
    case ECONNABORTED: return wsa::econnaborted;
    case ECONNRESET:
    case EPIPE: return wsa::econnreset;
    case ENOBUFS:
    case ENOMEM: return wsa::enobufs;
    case EISCONN: return wsa::eisconn;
    case ENOTCONN: return wsa::enotconn;
    case ESHUTDOWN: return wsa::eshutdown;
    case ETIMEDOUT: return wsa::etimedout;
    case ECONNREFUSED: return wsa::econnrefused;
    case ELOOP: return wsa::eloop;
    case ENAMETOOLONG: return wsa::enametoolong;
    case EHOSTDOWN: return wsa::ehostdown;
    case EHOSTUNREACH: return wsa::ehostunreach;
    // An errno with no case above, such as EIO (5), comes back as 0x20000005, which error_text can
    // still describe.
    default: return err::errno_bit | static_cast<std::uint32_t>(e);
    }
}

std::int32_t wsa_get_last_error() noexcept { return static_cast<std::int32_t>(last_error()); }

int wsa_startup(std::uint16_t version) {
    // The major version is in the low byte: 0x0101 is 1.1 and passes, 0x0001 is 1.0 and is
    // refused.
    const unsigned major = version & 0xFFu;
    const unsigned minor = version >> 8;
    if (major < 1 || (major == 1 && minor < 1)) return static_cast<int>(wsa::vernotsupported);
    g_start_count.fetch_add(1);
    return 0;
}

int wsa_cleanup() {
    int count = g_start_count.load();
    // A failed exchange reloads count and the test runs again, so two racing cleanups cannot take
    // the count below zero.
    do {
        if (count <= 0) {
            set_last_error(wsa::notinitialised);
            return socket_error;
        }
    } while (!g_start_count.compare_exchange_weak(count, count - 1));
    return 0;
}

socket_handle open_socket() {
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        fail_with_errno();
        return invalid_socket;
    }
    return s;
}

int close_socket(socket_handle s) {
    // A close that a signal interrupts has still released the descriptor.
    if (::close(s) != 0 && errno != EINTR) return fail_with_errno();
    return 0;
}

int shutdown_socket(socket_handle s) {
    if (::shutdown(s, SHUT_RDWR) != 0) return fail_with_errno();
    return 0;
}

int set_socket_option(socket_handle s, socket_option option, std::int32_t value) {
    const int v = value;
    if (::setsockopt(s, SOL_SOCKET, option_name(option), &v, sizeof v) != 0) return fail_with_errno();
    return 0;
}

int get_socket_option(socket_handle s, socket_option option, std::int32_t* value) {
    int v = 0;
    socklen_t length = sizeof v;
    if (::getsockopt(s, SOL_SOCKET, option_name(option), &v, &length) != 0) return fail_with_errno();
    *value = v;
    return 0;
}

int set_linger(socket_handle s, linger_value value) {
    const ::linger l{value.on != 0 ? 1 : 0, value.seconds};
    if (::setsockopt(s, SOL_SOCKET, SO_LINGER, &l, sizeof l) != 0) return fail_with_errno();
    return 0;
}

int set_linger_on(socket_handle s, bool on) {
    // The system sets the switch and the seconds as one option, so the current seconds are read
    // first and written back with the new switch.
    linger_value current{};
    if (get_linger(s, &current) != 0) return socket_error;
    current.on = on ? 1 : 0;
    return set_linger(s, current);
}

int get_linger(socket_handle s, linger_value* value) {
    ::linger l{};
    socklen_t length = sizeof l;
    if (::getsockopt(s, SOL_SOCKET, SO_LINGER, &l, &length) != 0) return fail_with_errno();
    value->on = l.l_onoff != 0 ? 1 : 0;
    // The system's int is clamped to the 16-bit field: -1 becomes 0, and 70000 becomes 65535
    // instead of wrapping to 4464.
    value->seconds = static_cast<std::uint16_t>(l.l_linger < 0 ? 0 : (l.l_linger > 0xFFFF ? 0xFFFF : l.l_linger));
    return 0;
}

int set_tcp_no_delay(socket_handle s, bool on) {
    const int v = on ? 1 : 0;
    if (::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &v, sizeof v) != 0) return fail_with_errno();
    return 0;
}

int set_send_timeout(socket_handle s, std::uint32_t milliseconds) {
    timeval limit{};
    // 2500 ms becomes 2 s and 500000 us; 0 gives a zero timeval, which means no limit.
    limit.tv_sec = static_cast<time_t>(milliseconds / 1000);
    limit.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    if (::setsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) return fail_with_errno();
    return 0;
}

int get_send_timeout(socket_handle s, std::uint32_t* milliseconds) {
    timeval limit{};
    socklen_t length = sizeof limit;
    if (::getsockopt(s, SOL_SOCKET, SO_SNDTIMEO, &limit, &length) != 0) return fail_with_errno();
    *milliseconds = static_cast<std::uint32_t>(limit.tv_sec * 1000 + limit.tv_usec / 1000);
    return 0;
}

int set_non_blocking(socket_handle s, std::uint32_t non_blocking) {
    int v = non_blocking != 0 ? 1 : 0;
    if (::ioctl(s, FIONBIO, &v) != 0) return fail_with_errno();
    return 0;
}

int bind_socket(socket_handle s, const sockaddr_in& address) {
    // Linux refuses a port while old connections sit in TIME_WAIT unless the
    // socket allows reuse; a port that another socket listens on stays
    // refused either way. The option stays on: listen checks the port again.
    const int on = 1;
    if (::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) return fail_with_errno();
    if (::bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return fail_with_errno();
    return 0;
}

int listen_socket(socket_handle s, int backlog) {
    if (::listen(s, backlog) != 0) return fail_with_errno();
    return 0;
}

socket_handle accept_socket(socket_handle s, sockaddr_in* peer) {
    // The system takes the new descriptor before it waits for a connection:
    // a process out of descriptors would fail at once, with none queued.
    // Waiting first, a failure means a connection is left waiting.
    const int flags = ::fcntl(s, F_GETFL);
    // A non-blocking socket skips the wait. So does one whose flags cannot be read; accept4 then
    // reports the error.
    if (flags >= 0 && (flags & O_NONBLOCK) == 0) {
        pollfd queued{s, POLLIN, 0};
        while (::poll(&queued, 1, -1) < 0 && errno == EINTR) {
        }
    }
    sockaddr_in address{};
    socklen_t length = sizeof address;
    int accepted;
    do {
        accepted = ::accept4(s, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
    } while (accepted < 0 && errno == EINTR);
    if (accepted < 0) {
        fail_with_errno();
        return invalid_socket;
    }
    if (peer != nullptr) *peer = address;
    return accepted;
}

spare_descriptor::~spare_descriptor() { release(); }

void spare_descriptor::release() {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

bool spare_descriptor::reserve() {
    // Not /dev/null, which a bare container may lack.
    if (fd < 0) fd = open_placeholder();
    return fd >= 0;
}

// Serves a process that has run out of descriptors: giving up the spare frees one slot, in which
// the waiting connection is accepted and closed at once, and the slot is then reserved again.
// Otherwise the connection would stay queued and keep the listener readable.
bool spare_descriptor::refuse_connection(socket_handle listening, sockaddr_in* peer) {
    if (fd < 0) return false;
    // A queued connection stays queued, reset or not, until accepted: once
    // the poll has seen one, the accept does not wait.
    pollfd queued{listening, POLLIN, 0};
    int ready;
    do { ready = ::poll(&queued, 1, 0); } while (ready < 0 && errno == EINTR);
    if (ready != 1 || (queued.revents & POLLIN) == 0) return false;
    release();
    const socket_handle refused = accept_socket(listening, peer);
    if (refused != invalid_socket) ::close(refused);
    // The result reports the refusal alone; if this reserve fails, fd stays negative and further
    // calls return false until a reserve succeeds.
    reserve();
    return refused != invalid_socket;
}

int connect_socket(socket_handle s, const sockaddr_in& address) {
    if (::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return 0;
    // A second connect would report the state of the attempt already running, not its outcome, so
    // the call is not repeated.
    if (errno != EINTR) return fail_with_errno();
    // An interrupted connect goes on in the background; wait for its outcome.
    pollfd waiting{s, POLLOUT, 0};
    int ready;
    do { ready = ::poll(&waiting, 1, -1); } while (ready < 0 && errno == EINTR);
    if (ready < 0) return fail_with_errno();
    // Writability only says that the attempt has ended; SO_ERROR tells how, with 0 for success.
    // The outcome arrives in pending, not in errno.
    int pending = 0;
    socklen_t length = sizeof pending;
    if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &pending, &length) != 0) return fail_with_errno();
    if (pending != 0) {
        set_last_error(wsa_code_from_errno(pending));
        return socket_error;
    }
    return 0;
}

// May send fewer bytes than asked, so the caller must continue from the returned count. A negative
// length is taken as 0 rather than converted to a huge unsigned size.
int send_bytes(socket_handle s, const void* data, int length) {
    ssize_t sent;
    do {
        // MSG_NOSIGNAL turns a broken connection into an EPIPE result; the SIGPIPE signal would
        // end the process by default.
        sent = ::send(s, data, static_cast<std::size_t>(length < 0 ? 0 : length), MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return fail_transfer();
    return static_cast<int>(sent);
}

// Gathers the parts in order without first copying them into one buffer. The result counts bytes
// across parts: with parts of 10 and 20 bytes, 15 means the first went whole and 5 bytes of the
// second.
int send_parts(socket_handle s, const send_part* parts, int count) {
    constexpr int max_parts = 8;
    if (count < 0 || count > max_parts) {
        set_last_error(wsa::einval);
        return socket_error;
    }
    iovec vectors[max_parts];
    std::size_t total = 0;
    for (int i = 0; i < count; ++i) {
        vectors[i].iov_base = const_cast<void*>(parts[i].data);
        vectors[i].iov_len = parts[i].length;
        total += parts[i].length;
    }
    // The byte count is returned as an int, so a larger total is refused before anything is sent.
    if (total > static_cast<std::size_t>(INT_MAX)) {
        set_last_error(wsa::emsgsize);
        return socket_error;
    }
    msghdr message{};
    message.msg_iov = vectors;
    message.msg_iovlen = static_cast<std::size_t>(count);
    ssize_t sent;
    do { sent = ::sendmsg(s, &message, MSG_NOSIGNAL); } while (sent < 0 && errno == EINTR);
    if (sent < 0) return fail_transfer();
    return static_cast<int>(sent);
}

int recv_bytes(socket_handle s, void* buffer, int length) {
    ssize_t received;
    do {
        received = ::recv(s, buffer, static_cast<std::size_t>(length < 0 ? 0 : length), 0);
    } while (received < 0 && errno == EINTR);
    if (received < 0) return fail_transfer();
    // 0 means that the peer has finished sending, or that no bytes were asked for; clearing the
    // last error keeps an older failure from being taken for the cause.
    if (received == 0) set_last_error(0);
    return static_cast<int>(received);
}

// Describes this thread's latest failed transfer, whatever the socket. A later success does not
// clear it, so it is meaningful only directly after a failure.
connection_loss last_connection_loss() noexcept {
    switch (t_transfer_errno) {
    case ECONNRESET: return connection_loss::reset;
    case ECONNABORTED: return connection_loss::aborted;
    case EPIPE: return connection_loss::broken_pipe;
    default: return connection_loss::none;
    }
}

std::string last_transfer_failure_text() {
    // The marker bit selects the system's wording: ECONNRESET, 104 on Linux, is passed as
    // 0x20000068.
    return t_transfer_errno == 0 ? std::string() : error_text(err::errno_bit | static_cast<std::uint32_t>(t_transfer_errno));
}

bool wait_readable(socket_handle s, std::uint32_t milliseconds) {
    pollfd watched{s, POLLIN, 0};
    // poll takes a signed int, and a negative one means no limit. The cap turns 0xFFFFFFFF into
    // INT_MAX, a wait of almost 25 days, instead of -1.
    const auto timeout = static_cast<int>(std::min<std::uint32_t>(milliseconds, INT_MAX));
    int ready;
    do { ready = ::poll(&watched, 1, timeout); } while (ready < 0 && errno == EINTR);
    // An error or hang-up also makes poll return 1, so true does not promise that data is there.
    return ready == 1;
}

int get_host_name(char* buffer, int length) {
    // The length is tested first because a negative one would convert to a huge size; both
    // failures report the same code.
    if (length <= 0 || ::gethostname(buffer, static_cast<std::size_t>(length)) != 0) {
        set_last_error(wsa::efault);
        return socket_error;
    }
    return 0;
}

bool get_host_by_name(const char* name, host_entry* entry) {
    // The pointer is loaded once, so a concurrent change cannot make it null between the test and
    // the call.
    if (const host_lookup_by_name replaced = g_lookup_by_name.load()) return replaced(name, entry);
    if (name == nullptr) {
        set_last_error(wsa::host_not_found);
        return false;
    }
    return system_lookup(
        [name](hostent* storage, char* buffer, std::size_t size, hostent** found, int* h_error) {
            return ::gethostbyname_r(name, storage, buffer, size, found, h_error);
        },
        entry);
}

bool get_host_by_addr(std::uint32_t address, host_entry* entry) {
    if (const host_lookup_by_addr replaced = g_lookup_by_addr.load()) return replaced(address, entry);
    return system_lookup(
        [&address](hostent* storage, char* buffer, std::size_t size, hostent** found, int* h_error) {
            return ::gethostbyaddr_r(&address, sizeof address, AF_INET, storage, buffer, size, found, h_error);
        },
        entry);
}

std::uint32_t address_from_dotted(const char* text) {
    if (text == nullptr) return INADDR_NONE;
    return ::inet_addr(text);
}

std::string dotted_from_address(std::uint32_t address) {
    in_addr a{};
    a.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// Null restores the system lookup. The two stores are separate, so a lookup on another thread may
// see one replaced before the other.
void set_host_lookups(host_lookup_by_name by_name, host_lookup_by_addr by_addr) {
    g_lookup_by_name = by_name;
    g_lookup_by_addr = by_addr;
}

}  // namespace platform
