/*
 * Sets up the fixture the server tests share and a ceiling on heap requests. SetUp opens the log
 * in the test's directory, a connect_over_ method then joins a simulator to a socket of the code
 * under test, and TearDown undoes both ends. The ceiling is kept in file-wide atomics, so it holds
 * for one heap_ceiling at a time.
 */
#include "tests/server/server_test_env.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>

#include "platform/errors.h"
#include "platform/sockets.h"
#include "server/server_log.h"
#include "server/winsock.h"

namespace server_test {

void ServerTest::SetUp() {
    // The log's name is relative, so the directory is entered before the log is opened.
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
    initialize_winsock();
    // Port 0: a port picked beforehand could be another test's by now.
    auto socket = std::make_unique<myTcpSocket>(0, INADDR_LOOPBACK);
    socket->bindLocal();
    socket->startListening();
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    // The system chose the port, so it is read back from the bound socket; 0 means that failed.
    port = ::getsockname(socket->getSocketId(), reinterpret_cast<sockaddr*>(&bound), &length) == 0
               ? ntohs(bound.sin_port)
               : 0;
    return socket;
}

void ServerTest::connect_over_loopback() {
    listener = listen_on_loopback();
    // The system completes the connect from the listen queue, so one thread can connect first and
    // accept afterwards.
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

std::string error_report(std::int32_t code, std::string_view message) {
    return "Error detect: \n\t\t==> error code: " + std::to_string(code) + "\n\t\t==> error message: " +
           std::string(message) + "\n";
}

namespace {

std::atomic<std::size_t> g_ceiling{0};
std::atomic<std::size_t> g_largest_request{0};

}  // namespace

bool heap_ceiling::limit::requested(std::size_t size, std::size_t) {
    std::size_t largest = g_largest_request.load();
    // A failed exchange reloads `largest`, so the loop ends once the stored maximum is at least
    // `size`.
    while (size > largest && !g_largest_request.compare_exchange_weak(largest, size)) {
    }
    // The ceiling itself is excluded: with 1000, a request of 999 gives true and 1000 gives false.
    return size < g_ceiling.load();
}

heap_ceiling::heap_ceiling(std::size_t ceiling) {
    // Both values are set before the watch starts, so its first request meets the new ceiling.
    g_ceiling = ceiling;
    g_largest_request = 0;
    watch_.emplace();
}

std::size_t heap_ceiling::largest_request() { return g_largest_request.load(); }

std::string out_of_memory_text() { return platform::error_text(platform::err::not_enough_memory); }

}  // namespace server_test
