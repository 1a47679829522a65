#include "tests/server/running_server.h"

#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>

#include "server/command_server.h"
#include "server/process_state.h"
#include "server/server_log.h"
#include "server/startup.h"
#include "tests/server/controller_double.h"
#include "tests/support/fresh_process.h"
#include "tests/support/program_port.h"

namespace server_test {

namespace {

// Whether the accept thread waits in its accept (or has ended): it holds
// g_accept_work everywhere else, from its start-up to the hand-over of each
// connection it accepts.
bool accept_thread_waits() {
    if (!g_accept_work.try_lock()) return false;
    g_accept_work.unlock();
    return true;
}

}  // namespace

void configure_test_server() {
    g_server_log.open("server.log");
    g_server_settings.port = 0;
    g_server_settings.address = INADDR_LOOPBACK;
    g_startup_timing.poll_ms = 5;
    g_startup_timing.final_pause_ms = 0;
    g_controller_factory = make_controller_double;
}

void RunningServer::SetUp() {
    KV_IN_A_PROCESS_OF_ITS_OWN();
    dir.enter();
    configure_test_server();
    server = std::thread(run_server);
    // The first controller is made and restarted before the first accept.
    ASSERT_TRUE(eventually([] { return events().size() >= 2; }));
    // A shutdown raised before the accept thread reaches its accept would end
    // that thread and close the listening socket.
    ASSERT_TRUE(eventually(accept_thread_waits)) << "the accept thread never reached its accept";
    port = test_support::port_listened_on_by(::getpid());
    ASSERT_NE(port, 0) << "the server listens on no port";
}

void RunningServer::TearDown() { stop(); }

std::unique_ptr<test_support::simulator_peer> RunningServer::connect() {
    auto peer = test_support::simulator_peer::connect(port);
    EXPECT_TRUE(peer);
    ++connections;
    // The accept thread starts the client's thread right after it logs it.
    const std::string line = "-" + std::to_string(connections - 1) + "] is connected!";
    EXPECT_TRUE(eventually([&] { return test_support::read_file(dir.file("server.log")).find(line) != std::string::npos; }));
    // The line comes before the thread is counted: until the accept thread
    // is back in its accept, a wait for the count to fall could end at once.
    EXPECT_TRUE(eventually(accept_thread_waits)) << "the accept thread never handed the connection over";
    return peer;
}

std::unique_ptr<test_support::simulator_peer> RunningServer::connect_from(const char* source) {
    auto peer = test_support::simulator_peer::connect_from(source, port);
    EXPECT_TRUE(peer) << "no connection from " << source;
    ++connections;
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
