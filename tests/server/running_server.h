// The command server running in the test process on a loopback port of the
// system's choosing, with the controller double as its factory and short
// waits. Each test case runs in a process of its own (a binary run whole
// starts one per case), so the server's process-wide state starts fresh.
#pragma once

#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "server/command_server.h"
#include "server/message.h"
#include "tests/support/eventually.h"
#include "tests/support/simulator_peer.h"
#include "tests/support/temp_dir.h"

namespace server_test {

// The test process's server settings: loopback, port 0 (the server binds a
// free one of the system's choosing), short waits, the controller double as
// factory, and "server.log" opened in the current directory.
void configure_test_server();

// Each case begins with the server listening on `port` and its accept
// thread waiting in its accept.
class RunningServer : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A simulator connected to the server, once the accept thread has handed
    // the connection over: its client thread is counted and started (or the
    // connection dropped, and logged).
    std::unique_ptr<test_support::simulator_peer> connect();
    // A simulator connected from the loopback address `source` ("127.0.0.9"),
    // counted as connect counts; nothing waits for the server to take it.
    std::unique_ptr<test_support::simulator_peer> connect_from(const char* source);
    // Raises the shutdown flag and waits until run_server has returned; the
    // accept thread stays in its accept, as at the program's end.
    void stop();
    // Waits until the counted threads are down to `count`.
    bool wait_for_running_threads(int count);

    test_support::temp_dir dir;
    std::uint16_t port = 0;
    std::thread server;
    int connections = 0;
};

using test_support::eventually;

// What a simulator receives from the server for a command: the
// acknowledgement, and after a step's command, the step's end.
inline const test_support::frame k_ack{12, REPLY_ACK, 0, {}};
inline const test_support::frame k_step_done{12, REPLY_STEP_DONE, 1, {0}};

}  // namespace server_test
