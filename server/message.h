// Message framing: every message between the controller and the simulator is
// a 12-byte little-endian header {header_len, cmd_id, payload_len} followed by
// payload_len payload bytes.
//
// A socket is read and written by one thread at a time. Bytes from the peer
// are untrusted: a frame whose header_len is below 12 or above 64 KiB or
// whose payload_len is above 16 MiB, and any receive failure, ends the
// connection instead of handing over a partial frame.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/sockets.h"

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

// One frame. Owns its payload: the destructor frees a non-null payload with
// operator delete. A sender that points payload at a buffer it does not own
// sets it back to null after the send.
struct Message {
    Message() = default;
    ~Message();
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    std::uint32_t header_len = 0;
    std::uint32_t cmd_id = 0;
    std::uint32_t payload_len = 0;
    std::uint8_t* payload = nullptr;
};

// Sends msg as one whole frame (header_len is set to 12 first; the payload
// must hold payload_len bytes). Returns payload_len, or RECEIVE_PEER_CLOSED
// when the connection was aborted or reset. Any other failure is reported on
// the console and thrown as myException with the WinSock code and
// "error calling send():\n" followed by the send description.
std::int32_t send_message(Message& msg, myTcpSocket& socket);

// Reads the next frame whose cmd_id is not REPLY_ACK (those are dropped) into
// msg and returns its payload_len; the payload (null when empty) comes from
// operator new and belongs to the caller. The extra header bytes of a
// header_len above 12 are dropped. Returns RECEIVE_PEER_CLOSED, leaving msg
// untouched, when the connection has ended: closed, aborted or reset by the
// peer (silently), or after a receive failure or a frame out of bounds (both
// reported on the console). Once ended, the connection is never read again.
// Never throws for socket or framing failures. The caller's msg.payload must
// be null or no longer needed: it is overwritten, not freed.
std::int32_t receive_message(myTcpSocket& socket, Message& msg);
