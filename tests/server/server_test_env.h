// What the server tests share: each test works in a directory of its own with
// its own "server.log", and gets connections to a scripted simulator peer.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "server/my_socket.h"
#include "tests/support/heap_watch.h"
#include "tests/support/simulator_peer.h"
#include "tests/support/temp_dir.h"

namespace server_test {

class ServerTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string server_log() const;

    // A socket listening on 127.0.0.1 at a port of the system's choosing
    // (stored in `port`).
    std::unique_ptr<myTcpSocket> listen_on_loopback();
    // A simulator connected over loopback and the accepted connection.
    void connect_over_loopback();
    // A simulator at the far end of a socket pair and the near end.
    void connect_over_socketpair();

    test_support::temp_dir dir;
    std::uint16_t port = 0;
    std::unique_ptr<myTcpSocket> listener;
    std::unique_ptr<myTcpSocket> connection;
    std::unique_ptr<test_support::simulator_peer> peer;
    std::string client_host;
};

// The console lines of myException::report.
std::string error_report(std::int32_t code, std::string_view message);

// While one lives, the program's heap refuses every request of `ceiling`
// bytes or more, as a heap that has run out does, and serves the others.
// Any thread may allocate meanwhile; one at a time may exist.
class heap_ceiling {
public:
    explicit heap_ceiling(std::size_t ceiling);

    // The largest request the heap was asked for meanwhile.
    static std::size_t largest_request();

private:
    struct limit {
        static bool requested(std::size_t size, std::size_t alignment);
    };
    // Set up once the ceiling is in place.
    std::optional<test_support::heap_watch<limit>> watch_;
};

// The report of a memory request refused, in the system's words.
std::string out_of_memory_text();

}  // namespace server_test
