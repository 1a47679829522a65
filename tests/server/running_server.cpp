#include "tests/server/running_server.h"

#include <netinet/in.h>

#include <algorithm>

#include "server/command_server.h"
#include "server/process_state.h"
#include "server/server_log.h"
#include "server/startup.h"
#include "tests/server/controller_double.h"
#include "tests/support/fresh_process.h"

namespace server_test {

std::uint16_t configure_test_server() {
    g_server_log.open("server.log");
    const std::uint16_t port = test_support::free_loopback_port();
    g_server_settings.port = port;
    g_server_settings.address = INADDR_LOOPBACK;
    g_startup_timing.poll_ms = 5;
    g_startup_timing.final_pause_ms = 0;
    g_controller_factory = make_controller_double;
    return port;
}

void RunningServer::SetUp() {
    KV_IN_A_PROCESS_OF_ITS_OWN();
    dir.enter();
    port = configure_test_server();
    server = std::thread(run_server);
    // The first controller is made and restarted before the first accept.
    ASSERT_TRUE(eventually([] { return events().size() >= 2; }));
}

void RunningServer::TearDown() { stop(); }

std::unique_ptr<test_support::simulator_peer> RunningServer::connect() {
    auto peer = test_support::simulator_peer::connect(port);
    EXPECT_TRUE(peer);
    ++connections;
    // The accept thread starts the client's thread right after it logs it.
    const std::string line = "-" + std::to_string(connections - 1) + "] is connected!";
    EXPECT_TRUE(eventually([&] { return test_support::read_file(dir.file("server.log")).find(line) != std::string::npos; }));
    return peer;
}

void RunningServer::stop() {
    if (!server.joinable()) return;
    g_shutdown_requested = 1;
    server.join();
}

bool RunningServer::wait_for_running_threads(int count) {
    return eventually([count] { return g_running_threads.load() == count; });
}

}  // namespace server_test
