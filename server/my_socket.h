// mySocket and myTcpSocket: one TCP socket of the server, its options and its
// summary; binding, listening, accepting and connecting.
//
// A failure to create the socket, to set or read an option, to switch the
// blocking mode, to bind or to listen ends the process (fatal_failure.h):
// these operations never return a failure. A failed accept is reported (or
// handed back to the caller) and gives null; a failed connect gives false
// without a report. A socket object is used by one thread at a time. Every
// destroyed myTcpSocket stops the socket layer once (winsock.h), so each one
// needs a matching initialize_winsock by its users.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "platform/sockets.h"
#include "runtime/my_exception.h"
#include "server/my_host_info.h"
#include "server/receive_buffer.h"

class mySocket {
public:
    static constexpr std::uint16_t default_port = 1230;

    // Port 1230 on all interfaces.
    mySocket();
    // A given port and IPv4 address (host byte order, e.g. INADDR_LOOPBACK).
    mySocket(std::uint16_t port, std::uint32_t address);
    // Closes the socket; its result is ignored.
    virtual ~mySocket();
    mySocket(const mySocket&) = delete;
    mySocket& operator=(const mySocket&) = delete;

    platform::socket_handle getSocketId() const { return socketId; }
    void setSocketId(platform::socket_handle id) { socketId = id; }
    std::uint16_t getPort() const { return portNumber; }
    std::int32_t isBlocking() const { return blocking; }

    void setDebugOption(std::int32_t value);
    void setReuseAddrOption(std::int32_t value);
    void setKeepAliveOption(std::int32_t value);
    // n > 0 turns lingering on with n seconds; 0 turns it off (the time stays).
    void setLingerTime(std::uint16_t seconds);
    // Only the on/off word; the time stays.
    void setLingerEnabled(bool enabled);
    void setSendBufferSize(std::int32_t size);
    void setReceiveBufferSize(std::int32_t size);
    // How long a blocking send may make no progress before send_message
    // (message.h) ends the connection; 0: no limit. The system's own send
    // time-out is set to a slice of it, after which the send is tried again:
    // a socket whose buffer frees up does not always wake its waiting sender.
    void setSendTimeout(std::uint32_t milliseconds);
    std::uint32_t getSendTimeout() const { return sendTimeout; }
    static constexpr std::uint32_t send_retry_slice_ms = 200;
    // Nonzero: blocking mode. No system call when the mode is already in force.
    void setBlocking(std::int32_t request);

    std::int32_t getDebugOption() const;
    std::int32_t getReuseAddrOption() const;
    std::int32_t getKeepAliveOption() const;
    std::uint16_t getLingerTime() const;
    bool getLingerEnabled() const;  // true when the on/off word is 1
    std::int32_t getSendBufferSize() const;
    std::int32_t getReceiveBufferSize() const;

protected:
    // Takes over an open handle; creates nothing. Port 0, blocking.
    explicit mySocket(platform::socket_handle adopted);

    std::uint16_t portNumber = default_port;
    platform::socket_handle socketId = platform::invalid_socket;
    std::int32_t blocking = 1;
    std::uint32_t sendTimeout = 0;
    sockaddr_in localAddress{};
};

// The socket summary: an empty line, "Summary of socket settings:", the id,
// port and options (read from the system each time), an empty line. Every
// line is flushed.
std::ostream& operator<<(std::ostream& out, const mySocket& socket);

class myTcpSocket : public mySocket {
public:
    myTcpSocket() = default;
    myTcpSocket(std::uint16_t port, std::uint32_t address) : mySocket(port, address) {}
    // Takes over a connected handle (an accepted connection, or one end of a
    // socket pair); creates nothing.
    explicit myTcpSocket(platform::socket_handle connected) : mySocket(connected) {}
    // Stops the socket layer (logged), then closes the socket.
    ~myTcpSocket() override;

    // Binds the local address and port.
    void bindLocal();
    // Listens with a backlog of 5.
    void startListening();
    // Waits for one connection. Returns a new socket (the caller owns it) and
    // sets clientHost to the peer's dotted address; the peer's name is the
    // caller's to look up, beside the connection (client_naming.h), from
    // getPeerAddress. A failure is reported on the console and gives null;
    // clientHost is then left as it was. When memory runs out the new
    // connection is closed and std::bad_alloc thrown.
    myTcpSocket* acceptConnection(std::string& clientHost);
    // As above, but a failure is handed back in `failure` instead of reported.
    myTcpSocket* acceptConnection(std::string& clientHost, std::optional<myException>& failure);
    // Connects to this socket's port on the host given by name or address.
    // False when the host is not found or the connect fails; nothing is
    // reported.
    virtual bool connectTo(const std::string& host, hostType type);

    // The framing's read-ahead for this connection.
    receive_buffer& receiveBuffer() { return inbound; }
    // An accepted connection's peer: its IPv4 address in network byte order;
    // 0 for any other socket.
    std::uint32_t getPeerAddress() const { return peerAddress; }

private:
    receive_buffer inbound;
    std::uint32_t peerAddress = 0;
};
