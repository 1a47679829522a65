#include "server/message.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "platform/errors.h"
#include "platform/sockets.h"
#include "runtime/my_exception.h"
#include "server/my_socket.h"
#include "server/server_log.h"
#include "server/socket_errors.h"

static_assert(std::endian::native == std::endian::little, "frames are little-endian and copied as they are");

namespace {

// The payload buffer's first size; it doubles from there.
constexpr std::size_t first_payload_step = 64 * 1024;

std::uint32_t read_u32(const std::uint8_t* bytes) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Reads one connection through its receive buffer. Every false result means
// the connection has ended; what had to be reported has been.
class frame_reader {
public:
    explicit frame_reader(myTcpSocket& socket) : socket(socket), in(socket.receiveBuffer()) {
        if (!in.data) in.data.reset(new std::uint8_t[receive_buffer::capacity]);
    }

    const std::uint8_t* peek() const { return in.data.get() + in.begin; }
    void consume(std::size_t count) { in.begin += count; }

    // At least `wanted` (at most the capacity) bytes are buffered.
    bool ensure(std::size_t wanted) {
        while (in.available() < wanted) {
            if (!receive_more()) return false;
        }
        return true;
    }

    bool skip(std::uint32_t count) {
        while (count > 0) {
            if (in.available() == 0 && !receive_more()) return false;
            const std::size_t taken = std::min<std::size_t>(in.available(), count);
            in.begin += taken;
            count -= static_cast<std::uint32_t>(taken);
        }
        return true;
    }

    // Fills target with exactly `length` bytes. Large remainders go straight
    // into the target, so nothing past the payload is read then.
    bool read(std::uint8_t* target, std::uint32_t length) {
        std::size_t done = 0;
        while (done < length) {
            if (in.available() == 0) {
                const std::size_t remaining = length - done;
                if (remaining >= receive_buffer::capacity) {
                    const int received =
                        platform::recv_bytes(socket.getSocketId(), target + done,
                                             static_cast<int>(std::min<std::size_t>(remaining, 1 << 30)));
                    if (!accept_received(received)) return false;
                    done += static_cast<std::size_t>(received);
                    continue;
                }
                if (!receive_more()) return false;
            }
            const std::size_t taken = std::min<std::size_t>(in.available(), length - done);
            std::memcpy(target + done, peek(), taken);
            in.begin += taken;
            done += taken;
        }
        return true;
    }

    // Fills `payload` with `length` bytes. The buffer grows only as they
    // come, doubling from a first step and never before a byte of the next
    // step has arrived: a frame that announces more than it sends costs no
    // more memory than what was sent. Throws std::bad_alloc.
    bool read_payload(payload_bytes& payload, std::uint32_t length) {
        std::size_t done = 0;
        while (done < length) {
            if (in.available() == 0 && !receive_more()) return false;
            const std::size_t step = std::min<std::size_t>(length, std::max(first_payload_step, 2 * done));
            payload.reserve(step);
            payload.resize(step);
            if (!read(payload.data() + done, static_cast<std::uint32_t>(step - done))) return false;
            done = step;
        }
        return true;
    }

    // Reports a frame that breaks the bounds; the connection ends.
    static void report_protocol_error(const char* text) {
        std::int32_t code = 0;
        std::string message = text;
        describe_recv_error(code, message);
        myException(code, own(message)).report();
    }

private:
    // Only called with less than a header buffered, so there is always room.
    bool receive_more() {
        if (in.begin == in.end) {
            in.begin = in.end = 0;
        } else if (in.begin > 0) {
            std::memmove(in.data.get(), peek(), in.available());
            in.end = in.available();
            in.begin = 0;
        }
        const int received = platform::recv_bytes(socket.getSocketId(), in.data.get() + in.end,
                                                  static_cast<int>(receive_buffer::capacity - in.end));
        if (!accept_received(received)) return false;
        in.end += static_cast<std::size_t>(received);
        return true;
    }

    static bool accept_received(int received) {
        if (received > 0) return true;
        if (received == 0) return false;  // the peer closed: nothing to report
        std::int32_t code = 0;
        std::string message = "error calling recv():\n";
        describe_recv_error(code, message);
        if (!is_lost_connection(code)) myException(code, own(message)).report();
        return false;
    }

    myTcpSocket& socket;
    receive_buffer& in;
};

std::int32_t end_connection(receive_buffer& in) {
    in.ended = true;
    in.begin = in.end = 0;
    return RECEIVE_PEER_CLOSED;
}

// A buffer for the connection's bytes could not be had: the connection
// ends, reported on the console and in "server.log".
std::int32_t end_out_of_memory(receive_buffer& in, std::uint32_t payload_len) noexcept {
    try {
        const std::string text = "not enough memory to receive " +
                                 (payload_len > 0 ? "a payload of " + std::to_string(payload_len) + " bytes"
                                                  : std::string("a frame"));
        myException(static_cast<std::int32_t>(platform::err::not_enough_memory),
                    own(text) + ":\n" + outside(platform::error_text(platform::err::not_enough_memory)))
            .report(report_logging::by_caller);
        g_server_log << "==> a connection ends: " + text << std::endl;
    } catch (...) {
        // Too little memory even for the report: the connection ends all the same.
    }
    return end_connection(in);
}

// Ends the connection with a line in "server.log" that says why (`why()`).
template <class Why>
std::int32_t end_connection_saying(receive_buffer& in, Why why) noexcept {
    try {
        g_server_log << "==> a connection ends: " + why() << std::endl;
    } catch (...) {
        // A lost log line; the connection ends all the same.
    }
    return end_connection(in);
}

// A blocking send that made no progress for the connection's send time-out:
// the peer does not read. Whatever the sending thread holds, it must not wait on
// such a peer for good, so the connection ends in both directions as if the
// peer had closed it; later sends and receives on it fail at once.
std::int32_t end_stalled_connection(myTcpSocket& socket) noexcept {
    platform::shutdown_socket(socket.getSocketId());
    return end_connection_saying(socket.receiveBuffer(), [&] {
        return "its peer read nothing for " + own(std::to_string(socket.getSendTimeout())) + " ms";
    });
}

// A send found the peer gone: the connection ends as on a failed receive,
// so that nothing the peer sent ahead is handed over after it. Named in the
// program's words, then the system's.
std::int32_t end_lost_connection(myTcpSocket& socket) noexcept {
    return end_connection_saying(socket.receiveBuffer(), [] {
        const report_text system = " (" + outside(platform::last_transfer_failure_text()) + ")";
        switch (platform::last_connection_loss()) {
        case platform::connection_loss::reset: return "a send found it reset by the peer" + system;
        case platform::connection_loss::aborted: return "a send found it aborted" + system;
        case platform::connection_loss::broken_pipe: return "a send found it broken" + system;
        case platform::connection_loss::none: break;
        }
        return "a send found the peer gone" + system;
    });
}

}  // namespace

std::int32_t send_message(std::uint32_t cmd_id, std::span<const std::uint8_t> payload, myTcpSocket& socket) {
    if (connection_has_ended(socket)) return RECEIVE_PEER_CLOSED;
    const auto payload_len = static_cast<std::uint32_t>(payload.size());
    std::uint8_t header[message_header_size];
    std::memcpy(header, &message_header_size, 4);
    std::memcpy(header + 4, &cmd_id, 4);
    std::memcpy(header + 8, &payload_len, 4);

    // Header and payload go out together: same bytes on the wire, and the
    // peer never waits for the second half of a frame.
    const std::size_t total = message_header_size + payload.size();
    std::size_t sent = 0;
    auto last_progress = std::chrono::steady_clock::now();
    while (sent < total) {
        platform::send_part parts[2];
        int count = 0;
        if (sent < message_header_size) {
            parts[count++] = {header + sent, message_header_size - sent};
            if (!payload.empty()) parts[count++] = {payload.data(), payload.size()};
        } else {
            parts[count++] = {payload.data() + (sent - message_header_size), total - sent};
        }
        const int result = platform::send_parts(socket.getSocketId(), parts, count);
        if (result == platform::socket_error) {
            std::int32_t code = 0;
            std::string message = "error calling send():\n";
            describe_send_error(code, message);
            if (is_lost_connection(code)) return end_lost_connection(socket);
            if (code == static_cast<std::int32_t>(platform::wsa::ewouldblock) && socket.isBlocking() != 0 &&
                socket.getSendTimeout() > 0) {
                // The system gave up after a slice of the time-out: tried
                // again until the whole of it has passed without progress.
                const auto stalled = std::chrono::steady_clock::now() - last_progress;
                if (stalled < std::chrono::milliseconds(socket.getSendTimeout())) continue;
                return end_stalled_connection(socket);
            }
            const myException failure(code, own(message));
            failure.report();
            throw failure;
        }
        sent += static_cast<std::size_t>(result);
        last_progress = std::chrono::steady_clock::now();
    }
    return static_cast<std::int32_t>(payload_len);
}

std::int32_t send_message(Message& msg, myTcpSocket& socket) {
    msg.header_len = message_header_size;
    msg.payload_len = static_cast<std::uint32_t>(msg.payload.size());
    return send_message(msg.cmd_id, msg.payload, socket);
}

std::int32_t receive_message(myTcpSocket& socket, Message& msg) {
    receive_buffer& in = socket.receiveBuffer();
    if (in.ended) return RECEIVE_PEER_CLOSED;
    std::uint32_t payload_len = 0;
    try {
        frame_reader reader(socket);
        for (;;) {
            if (!reader.ensure(4)) return end_connection(in);
            const std::uint32_t header_len = read_u32(reader.peek());
            if (header_len < message_header_size) {
                frame_reader::report_protocol_error("received header smaller than expected (less than 12 bytes):\n");
                return end_connection(in);
            }
            if (!reader.ensure(message_header_size)) return end_connection(in);
            const std::uint32_t cmd_id = read_u32(reader.peek() + 4);
            payload_len = read_u32(reader.peek() + 8);
            reader.consume(message_header_size);
            if (header_len > max_header_len) {
                frame_reader::report_protocol_error(
                    header_len > 0x7FFFFFFFu ? "received header smaller than expected (less than 4 bytes):\n"
                                             : "received header larger than expected (more than 65536 bytes):\n");
                return end_connection(in);
            }
            if (payload_len > max_payload_len) {
                frame_reader::report_protocol_error(
                    "received payload larger than expected (more than 16777216 bytes):\n");
                return end_connection(in);
            }
            if (!reader.skip(header_len - message_header_size)) return end_connection(in);

            payload_bytes payload;
            if (!reader.read_payload(payload, payload_len)) return end_connection(in);
            if (cmd_id == REPLY_ACK) continue;

            msg.header_len = header_len;
            msg.cmd_id = cmd_id;
            msg.payload_len = payload_len;
            msg.payload = std::move(payload);
            return static_cast<std::int32_t>(payload_len);
        }
    } catch (const std::bad_alloc&) {
        return end_out_of_memory(in, payload_len);
    }
}

std::int32_t receive_next_message(myTcpSocket& socket, Message& msg) { return receive_message(socket, msg); }

bool connection_has_ended(myTcpSocket& socket) { return socket.receiveBuffer().ended; }
