// Message framing: every message between the controller and the simulator is
// a 12-byte little-endian header {header_len, cmd_id, payload_len} followed by
// payload_len payload bytes.
//
// A socket is read and written by one thread at a time. Bytes from the peer
// are untrusted: a frame whose header_len is below 12 or above 64 KiB or
// whose payload_len is above 16 MiB, and any receive failure, ends the
// connection instead of handing over a partial frame; so does a send that
// finds the peer gone, whatever the peer had sent ahead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/sockets.h"
#include "runtime/my_exception.h"

class myTcpSocket;

inline constexpr std::int32_t RECEIVE_PEER_CLOSED = -99;

// The two codes that mean the connection is gone: aborted (10053) or reset
// (10054) by the peer.
inline constexpr bool is_lost_connection(std::int32_t code) {
    return code == static_cast<std::int32_t>(platform::wsa::econnaborted) ||
           code == static_cast<std::int32_t>(platform::wsa::econnreset);
}
inline constexpr std::uint32_t REPLY_ACK = 2;

inline constexpr std::uint32_t message_header_size = 12;
inline constexpr std::uint32_t max_header_len = 64 * 1024;
inline constexpr std::uint32_t max_payload_len = 16 * 1024 * 1024;

// A frame's payload bytes, owned (allocated through the program's operator
// new, so the calling thread's allocation policy applies).
using payload_bytes = std::vector<std::uint8_t>;

// One frame.
struct Message {
    std::uint32_t header_len = 0;
    std::uint32_t cmd_id = 0;
    std::uint32_t payload_len = 0;
    payload_bytes payload;  // payload_len bytes once received
};

// Sends one whole frame of type cmd_id with the caller's payload bytes,
// which are only read. Returns the payload's size, or RECEIVE_PEER_CLOSED
// once the connection has ended: on a connection that had ended already
// (nothing is sent), when the send finds the peer gone (the connection
// reset or aborted, or the pipe broken) or when a blocking socket's send
// made no progress for its send time-out (mySocket::setSendTimeout). Those
// two end the connection as a failed receive does, with a line in
// "server.log" saying why and nothing on the console: what the peer had sent
// ahead is never handed over, and nothing more is sent. Any other failure is
// reported on the console and thrown as myException with the WinSock code
// and "error calling send():\n" followed by the send description. The
// payload holds at most max_payload_len bytes.
std::int32_t send_message(std::uint32_t cmd_id, std::span<const std::uint8_t> payload, myTcpSocket& socket);

// As above for msg's cmd_id and payload; first sets msg.header_len to 12 and
// msg.payload_len to the payload's size, the header that goes out.
std::int32_t send_message(Message& msg, myTcpSocket& socket);

// Reads the next frame whose cmd_id is not REPLY_ACK (those are dropped) into
// msg and returns its payload_len. The extra header bytes of a header_len
// above 12 are dropped. The payload buffer grows with the bytes that arrive,
// never ahead of them by more than a step, so an announced length costs
// nothing until its bytes come. Returns RECEIVE_PEER_CLOSED, leaving msg
// untouched, when the connection has ended: closed, aborted or reset by the
// peer (silently), or after a receive failure, a frame out of bounds or a
// payload buffer that could not be allocated (each reported on the console;
// the last also in "server.log"). Once ended, the connection is never read
// again. Never throws.
std::int32_t receive_message(myTcpSocket& socket, Message& msg);

// A second entry point to receive_message with the same arguments and
// result; the program itself never calls it.
std::int32_t receive_next_message(myTcpSocket& socket, Message& msg);

// Whether the connection has ended, by a receive or a send: nothing more is
// read from it or sent on it.
bool connection_has_ended(myTcpSocket& socket);

// Thrown by a step that cannot go on because a send ended its connection
// (the end is logged already): a lost connection, which the server ends
// without a report.
class connection_ended : public myException {
public:
    connection_ended()
        : myException(static_cast<std::int32_t>(platform::wsa::econnreset), "the connection has ended") {}
};
