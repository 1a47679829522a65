/*
 * Starts and stops the WinSock library and logs both; a non-zero result goes to fatal_failure.
 */
#include "server/winsock.h"

#include <ostream>

#include "platform/sockets.h"
#include "server/fatal_failure.h"
#include "server/server_log.h"

namespace {
// Version 1.1: the low byte is the major number, the high byte the minor one.
constexpr std::uint16_t k_winsock_version = 0x0101;
}  // namespace

void initialize_winsock() {
    g_server_log << "system started ..." << std::endl;
    g_server_log << std::endl;
    // The line stays open for the result.
    g_server_log << "initialize the winsock library ... ";
    if (platform::wsa_startup(k_winsock_version) != 0) fatal_failure(myException(0, "Error: calling WSAStartup()"));
    g_server_log << "successful" << std::endl;
}

void stop_winsock() {
    g_server_log << std::endl << "system shut down ...";
    if (platform::wsa_cleanup() != 0) fatal_failure(myException(0, "Error: calling WSACleanup()"));
    g_server_log << "successful" << std::endl;
}
