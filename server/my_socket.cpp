/*
 * Wraps a TCP socket handle from creation or adoption to closing, and turns platform error results
 * into the server's own handling. Setup, option and listening calls go through fail, which ends
 * the process, so their callers have nothing to check; accepting and connecting hand failures back
 * instead. A server socket is constructed, given its options, bound, set listening and then asked
 * for connections, each of which becomes a separate object owning its own handle. A client socket
 * goes from construction straight to connectTo.
 */
#include "server/my_socket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>
#include <utility>

#include "runtime/my_exception.h"
#include "server/fatal_failure.h"
#include "server/socket_errors.h"
#include "server/winsock.h"

namespace {

using describe_function = void (*)(std::int32_t& code, std::string& message);

// The describe function receives the code and the prefixed message by reference and fills them in
// before both go into the exception. Since this never returns, code after a failed check can rely
// on the call having succeeded.
[[noreturn]] void fail(const char* prefix, describe_function describe) {
    std::int32_t code = 0;
    std::string message = prefix;
    describe(code, message);
    fatal_failure(myException(code, message));
}

constexpr int k_listen_backlog = 5;

}  // namespace

mySocket::mySocket() : mySocket(default_port, INADDR_ANY) {}

// Nothing is bound here: the address is only kept for bindLocal. Port and address arrive in host
// byte order and are stored in network order, so port 1230 (0x04CE) is laid out as the bytes 04
// CE.
mySocket::mySocket(std::uint16_t port, std::uint32_t address) : portNumber(port) {
    socketId = platform::open_socket();
    if (socketId == platform::invalid_socket) fail("", describe_socket_error);
    localAddress.sin_family = AF_INET;
    localAddress.sin_port = htons(portNumber);
    localAddress.sin_addr.s_addr = htonl(address);
}

// Ownership of the handle passes to this object, whose destructor closes it. The blocking field
// starts at 1 without asking the system, so the handle must be in blocking mode when it is
// adopted.
mySocket::mySocket(platform::socket_handle adopted) : portNumber(0), socketId(adopted) {}

mySocket::~mySocket() { platform::close_socket(socketId); }

namespace {

void set_option(platform::socket_handle s, platform::socket_option option, std::int32_t value, const char* prefix) {
    if (platform::set_socket_option(s, option, value) == platform::socket_error)
        fail(prefix, describe_setsockopt_error);
}

// Returns only when the read succeeded, so the initial 0 is never mistaken for an option's value.
std::int32_t get_option(platform::socket_handle s, platform::socket_option option, const char* prefix) {
    std::int32_t value = 0;
    if (platform::get_socket_option(s, option, &value) == platform::socket_error)
        fail(prefix, describe_getsockopt_error);
    return value;
}

platform::linger_value get_linger(platform::socket_handle s) {
    platform::linger_value value{};
    if (platform::get_linger(s, &value) == platform::socket_error)
        fail("get LINER option: ", describe_getsockopt_error);
    return value;
}

}  // namespace

void mySocket::setDebugOption(std::int32_t value) {
    set_option(socketId, platform::socket_option::debug, value, "DEBUG option:");
}

void mySocket::setReuseAddrOption(std::int32_t value) {
    set_option(socketId, platform::socket_option::reuse_addr, value, "REUSEADDR option:");
}

void mySocket::setKeepAliveOption(std::int32_t value) {
    set_option(socketId, platform::socket_option::keep_alive, value, "ALIVE option:");
}

void mySocket::setLingerTime(std::uint16_t seconds) {
    // 0 sets only the on/off word, as setLingerEnabled(false) does.
    const int result =
        seconds > 0 ? platform::set_linger(socketId, {1, seconds}) : platform::set_linger_on(socketId, false);
    if (result == platform::socket_error) fail("LINGER option:", describe_setsockopt_error);
}

void mySocket::setLingerEnabled(bool enabled) {
    if (platform::set_linger_on(socketId, enabled) == platform::socket_error)
        fail("LINGER option:", describe_setsockopt_error);
}

void mySocket::setSendBufferSize(std::int32_t size) {
    set_option(socketId, platform::socket_option::send_buffer, size, "SENDBUFSIZE option:");
}

void mySocket::setReceiveBufferSize(std::int32_t size) {
    set_option(socketId, platform::socket_option::receive_buffer, size, "RCVBUF option:");
}

void mySocket::setSendTimeout(std::uint32_t milliseconds) {
    // The system gets the smaller of the limit and the slice, while the full limit is kept for
    // getSendTimeout: 5000 sets 200 in the system, 150 sets 150. A 0 stays 0, which means no
    // time-out to the system as well.
    if (platform::set_send_timeout(socketId, std::min(milliseconds, send_retry_slice_ms)) == platform::socket_error)
        fail("SNDTIMEO option:", describe_setsockopt_error);
    sendTimeout = milliseconds;
}

void mySocket::setBlocking(std::int32_t request) {
    // Both sides are reduced to true or false first, so a request of 5 on a socket already
    // blocking returns here.
    if ((request != 0) == (blocking != 0)) return;
    blocking = request != 0 ? 1 : 0;
    // The platform call takes the opposite sense: blocking 1 is passed as 0. The field is already
    // updated by now, which does no harm on failure because fail ends the process.
    if (platform::set_non_blocking(socketId, blocking != 0 ? 0 : 1) == platform::socket_error)
        fail("Blocking option: ", describe_setsockopt_error);
}

std::int32_t mySocket::getDebugOption() const {
    return get_option(socketId, platform::socket_option::debug, "get DEBUG option: ");
}

std::int32_t mySocket::getReuseAddrOption() const {
    return get_option(socketId, platform::socket_option::reuse_addr, "get REUSEADDR option: ");
}

std::int32_t mySocket::getKeepAliveOption() const {
    return get_option(socketId, platform::socket_option::keep_alive, "get KEEPALIVE option: ");
}

// The seconds can be nonzero while lingering is off, because switching it off leaves the time;
// getLingerEnabled tells whether they apply.
std::uint16_t mySocket::getLingerTime() const { return get_linger(socketId).seconds; }

bool mySocket::getLingerEnabled() const { return get_linger(socketId).on == 1; }

std::int32_t mySocket::getSendBufferSize() const {
    return get_option(socketId, platform::socket_option::send_buffer, "get SNDBUF option: ");
}

std::int32_t mySocket::getReceiveBufferSize() const {
    return get_option(socketId, platform::socket_option::receive_buffer, "get RCVBUF option: ");
}

// The option values come from system queries, so a failed read ends the process partway through
// the summary. Port and blocking mode are the object's own fields.
std::ostream& operator<<(std::ostream& out, const mySocket& socket) {
    const auto yes_no = [](bool value) { return value ? "true" : "false"; };
    out << std::endl;
    out << "Summary of socket settings:" << std::endl;
    out << "   Socket Id:     " << socket.getSocketId() << std::endl;
    out << "   port #:        " << socket.getPort() << std::endl;
    out << "   debug:         " << yes_no(socket.getDebugOption() != 0) << std::endl;
    out << "   reuse addr:    " << yes_no(socket.getReuseAddrOption() != 0) << std::endl;
    out << "   keep alive:    " << yes_no(socket.getKeepAliveOption() != 0) << std::endl;
    out << "   send buf size: " << socket.getSendBufferSize() << std::endl;
    out << "   recv bug size: " << socket.getReceiveBufferSize() << std::endl;
    out << "   blocking:      " << yes_no(socket.isBlocking() != 0) << std::endl;
    out << "   linger on:     " << yes_no(socket.getLingerEnabled()) << std::endl;
    out << "   linger seconds: " << socket.getLingerTime() << std::endl;
    out << std::endl;
    return out;
}

// A derived destructor's body runs before the base destructor, which is why the stop comes ahead
// of the closing in ~mySocket.
myTcpSocket::~myTcpSocket() { stop_winsock(); }

// Must come before startListening. An address reuse option has to be set before this call to
// affect the bind.
void myTcpSocket::bindLocal() {
    if (platform::bind_socket(socketId, localAddress) == platform::socket_error)
        fail("error calling bind(): \n", describe_bind_error);
}

void myTcpSocket::startListening() {
    if (platform::listen_socket(socketId, k_listen_backlog) == platform::socket_error)
        fail("error calling listen():\n", describe_listen_error);
}

myTcpSocket* myTcpSocket::acceptConnection(std::string& clientHost) {
    std::optional<myException> failure;
    myTcpSocket* connection = acceptConnection(clientHost, failure);
    if (failure) failure->report();
    return connection;
}

// Nothing here clears failure on success, so pass it in empty; otherwise an old error would look
// like a new one.
myTcpSocket* myTcpSocket::acceptConnection(std::string& clientHost, std::optional<myException>& failure) {
    sockaddr_in peer{};
    const platform::socket_handle accepted = platform::accept_socket(socketId, &peer);
    if (accepted == platform::invalid_socket) {
        std::int32_t code = 0;
        std::string message = "error calling accept(): \n";
        describe_accept_error(code, message);
        failure.emplace(code, std::move(message));
        return nullptr;
    }
    // Requests and replies are small and alternate: without this each one
    // would wait for the peer's delayed acknowledgement.
    platform::set_tcp_no_delay(accepted, true);
    // Until the new object exists, nothing owns the accepted handle, so an exception from making
    // the text or the object must close it here. Once the object exists, the remaining steps
    // cannot throw, so the handle is never closed twice. Setting clientHost last leaves it
    // unchanged when an exception is thrown.
    try {
        std::string dotted = platform::dotted_from_address(peer.sin_addr.s_addr);
        auto* connection = new myTcpSocket(accepted);
        connection->peerAddress = peer.sin_addr.s_addr;
        clientHost = std::move(dotted);
        return connection;
    } catch (...) {
        platform::close_socket(accepted);
        throw;
    }
}

// Here portNumber is the remote port, not a local one. The call can first wait for the lookup, up
// to its bound, and a dotted address also needs a host entry before any connection is tried.
bool myTcpSocket::connectTo(const std::string& host, hostType type) {
    const myHostInfo info(host, type);
    const std::string dotted = info.getAddress();
    if (dotted.empty()) return false;
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(portNumber);
    // The converted address is already in network byte order, so unlike the constructor's address
    // it takes no htonl.
    server.sin_addr.s_addr = platform::address_from_dotted(dotted.c_str());
    return platform::connect_socket(socketId, server) != platform::socket_error;
}
