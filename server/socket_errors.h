// The socket layer's own descriptions of WinSock error codes, one table per
// socket call.
//
// Each describe_* reads the calling thread's last socket error once, stores it
// in `code` and appends the text that its table gives for that code to
// `message` (the table's fallback text for a code it does not list).
#pragma once

#include <cstdint>
#include <string>

void describe_socket_error(std::int32_t& code, std::string& message);
void describe_setsockopt_error(std::int32_t& code, std::string& message);
void describe_getsockopt_error(std::int32_t& code, std::string& message);
void describe_bind_error(std::int32_t& code, std::string& message);
void describe_listen_error(std::int32_t& code, std::string& message);
void describe_accept_error(std::int32_t& code, std::string& message);
void describe_send_error(std::int32_t& code, std::string& message);
void describe_recv_error(std::int32_t& code, std::string& message);
