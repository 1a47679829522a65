#include "tests/server/server_test_env.h"

#include "platform/sockets.h"
#include "server/server_log.h"
#include "server/winsock.h"

namespace server_test {

void ServerTest::SetUp() {
    dir.enter();
    g_server_log.open("server.log");
}

void ServerTest::TearDown() {
    // The simulator goes first, so that no socket of the code under test is
    // closed while the peer still reads from it.
    peer.reset();
    connection.reset();
    listener.reset();
    platform::set_host_lookups(nullptr, nullptr);
}

std::string ServerTest::server_log() const { return test_support::read_file(dir.file("server.log")); }

std::unique_ptr<myTcpSocket> ServerTest::listen_on_loopback() {
    port = test_support::free_loopback_port();
    initialize_winsock();
    auto socket = std::make_unique<myTcpSocket>(port, INADDR_LOOPBACK);
    socket->bindLocal();
    socket->startListening();
    return socket;
}

void ServerTest::connect_over_loopback() {
    listener = listen_on_loopback();
    peer = test_support::simulator_peer::connect(port);
    ASSERT_TRUE(peer);
    initialize_winsock();
    connection.reset(listener->acceptConnection(client_host));
    ASSERT_TRUE(connection);
}

void ServerTest::connect_over_socketpair() {
    int near_end = -1;
    peer = test_support::simulator_peer::over_socketpair(&near_end);
    ASSERT_TRUE(peer);
    initialize_winsock();
    connection = std::make_unique<myTcpSocket>(near_end);
}

std::string report_text(std::int32_t code, const std::string& message) {
    return "Error detect: \n\t\t==> error code: " + std::to_string(code) + "\n\t\t==> error message: " + message + "\n";
}

}  // namespace server_test
