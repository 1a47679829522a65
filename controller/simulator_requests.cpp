// The controller's requests to the simulator, one frame each on the
// controller's socket; the data requests wait for the one reply they read.
#include <cstring>
#include <span>
#include <utility>

#include "controller/kelvarom_controller.h"
#include "controller/simulator_protocol.h"
#include "platform/sockets.h"
#include "runtime/my_exception.h"
#include "server/message.h"

namespace {

constexpr std::int32_t k_connection_reset = static_cast<std::int32_t>(platform::wsa::econnreset);

// Sends one frame whose payload is the caller's bytes.
void send_request(myTcpSocket& socket, std::uint32_t type, const void* payload, std::uint32_t length) {
    send_message(type, std::span(static_cast<const std::uint8_t*>(payload), length), socket);
}

// A text or path goes out with its terminating NUL.
void send_text(myTcpSocket& socket, std::uint32_t type, const std::string& text) {
    send_request(socket, type, text.c_str(), static_cast<std::uint32_t>(text.size() + 1));
}

// The reply to a data request, holding at least `needed` payload bytes.
// Anything else counts as a reset connection. A connection that a send of
// the step has ended (the peer gone, or reading nothing) ends the step here,
// silently: its request did not go out, and the end is logged.
void receive_reply(myTcpSocket& socket, Message& reply, std::uint32_t needed) {
    if (connection_has_ended(socket)) throw connection_ended();
    if (receive_message(socket, reply) == RECEIVE_PEER_CLOSED) {
        throw myException(k_connection_reset, "error receiving reply from client");
    }
    if (reply.cmd_id != REPLY_VALUE || reply.payload_len < needed) {
        throw myException(k_connection_reset, "wrong reply cmd_id");
    }
}

template <class T>
T read_value(const Message& reply) {
    T value;
    std::memcpy(&value, reply.payload.data(), sizeof value);
    return value;
}

}  // namespace

std::int32_t KelvaromController_Server_base::sim_get_step() {
    send_request(*socket, REQ_GET_STEP_NUMBER, nullptr, 0);
    Message reply;
    receive_reply(*socket, reply, sizeof(std::int32_t));
    return read_value<std::int32_t>(reply);
}

void KelvaromController_Server_base::sim_print_text(const std::string& text) {
    send_text(*socket, REQ_PRINT_TEXT, text);
}

std::uint8_t KelvaromController_Server_base::sim_set_flag_on() {
    const std::uint8_t previous = sim_flag;
    sim_flag = 1;
    send_request(*socket, REQ_FLAG_ON, &sim_flag, 1);
    return previous;
}

std::uint8_t KelvaromController_Server_base::sim_set_flag_off() {
    const std::uint8_t previous = sim_flag;
    sim_flag = 0;
    send_request(*socket, REQ_FLAG_OFF, &sim_flag, 1);
    return previous;
}

std::uint32_t KelvaromController_Server_base::sim_query_path(const std::string& path) {
    send_text(*socket, REQ_QUERY_OBJECT_ID, path);
    Message reply;
    receive_reply(*socket, reply, sizeof(std::uint32_t));
    return read_value<std::uint32_t>(reply);
}

void KelvaromController_Server_base::sim_read_value(std::uint32_t id, std::uint8_t* out) {
    send_request(*socket, REQ_READ_OBJECT_BYTE, &id, sizeof id);
    Message reply;
    receive_reply(*socket, reply, 1);
    *out = reply.payload[0];
}

payload_bytes KelvaromController_Server_base::sim_read_data(std::uint32_t id) {
    send_request(*socket, REQ_READ_OBJECT_DATA, &id, sizeof id);
    Message reply;
    receive_reply(*socket, reply, 0);
    return std::move(reply.payload);
}

std::uint32_t KelvaromController_Server_base::sim_get_handle(const std::string& path) {
    send_text(*socket, REQ_GET_OBJECT_HANDLE, path);
    Message reply;
    receive_reply(*socket, reply, sizeof(std::uint32_t));
    return read_value<std::uint32_t>(reply);
}

void KelvaromController_Server_base::sim_set_value(std::uint32_t handle, double value) {
    std::uint8_t payload[sizeof value + sizeof handle];
    std::memcpy(payload, &value, sizeof value);
    std::memcpy(payload + sizeof value, &handle, sizeof handle);
    send_request(*socket, REQ_SET_OBJECT_VALUE, payload, sizeof payload);
}
