// The server in a process of its own (server_child), ended the ways the
// program ends.
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/command_server.h"
#include "tests/server/running_server.h"
#include "tests/support/child_process.h"
#include "tests/support/simulator_peer.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using server_test::eventually;
using test_support::frame;

constexpr std::uint32_t k_request = 22;
constexpr std::uint32_t k_reply = 23;

class ServerProcess : public testing::Test {
protected:
    // Starts the child in `mode` and connects a simulator to it.
    void start(const std::string& mode) {
        port = test_support::free_loopback_port();
        child = std::make_unique<test_support::child_process>(KV_SERVER_CHILD,
                                                              std::vector<std::string>{std::to_string(port), mode},
                                                              dir.path());
        for (int i = 0; i < 500 && !peer; ++i) {
            peer = test_support::simulator_peer::connect(port);
            if (!peer) std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(peer) << "the child never listened";
    }

    std::string events_log() const { return test_support::read_file(dir.file("events.log")); }

    test_support::temp_dir dir;
    std::uint16_t port = 0;
    std::unique_ptr<test_support::child_process> child;
    std::unique_ptr<test_support::simulator_peer> peer;
};

// The exit button only raises the flag: the step goes on with its exchanges
// (each reply comes late enough for the shutdown to look at the connections
// many times meanwhile), sends its completion, and the process ends with 0.
TEST_F(ServerProcess, AStepThatPressesTheExitButtonCompletesAndTheProcessEndsWithStatus0) {
    ASSERT_NO_FATAL_FAILURE(start("exit-button"));
    peer->set_responder([](const frame& received, test_support::simulator_peer& simulator) {
        if (received.cmd_id != k_request) return;
        std::this_thread::sleep_for(20ms);
        simulator.send_frame(k_reply);
    });
    ASSERT_TRUE(peer->send_frame(CMD_RUN_STEP));
    const test_support::child_result result = child->wait(30s);
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.exit_status, 0) << "signal " << result.signal;
    EXPECT_EQ(result.output.find("Error detect"), std::string::npos) << result.output;

    ASSERT_TRUE(peer->wait_for_end());
    const std::vector<frame> frames = peer->frames();
    ASSERT_EQ(frames.size(), 14u);
    EXPECT_EQ(frames.front(), (frame{12, REPLY_ACK, 0, {}}));
    for (std::uint8_t i = 0; i < 12; ++i) EXPECT_EQ(frames[1 + i], (frame{12, k_request, 4, {i, 0, 0, 0}}));
    EXPECT_EQ(frames.back(), (frame{12, REPLY_STEP_DONE, 1, {0}}));
}

// A shutdown event waits for the step, whose simulator has gone silent; the
// interrupt key still ends the process at once.
TEST_F(ServerProcess, AnInterruptEndsTheProcessAtOnceWhileAShutdownWaitsForAStep) {
    ASSERT_NO_FATAL_FAILURE(start("silent"));
    ASSERT_TRUE(peer->send_frame(CMD_RUN_STEP));
    ASSERT_TRUE(peer->wait_for_frames(2));  // the acknowledgement and the step's request
    child->send_signal(SIGTERM);
    ASSERT_TRUE(eventually([&] { return events_log() == "event 6\n"; })) << events_log();
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(peer->ended()) << "the shutdown did not wait for the step";

    const auto interrupted = std::chrono::steady_clock::now();
    child->send_signal(SIGINT);
    const test_support::child_result result = child->wait(20s);
    EXPECT_FALSE(result.timed_out) << "the interrupt was not taken";
    EXPECT_EQ(result.signal, SIGINT);
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 5s);
    EXPECT_EQ(events_log(), "event 6\nevent 0\n");
}

}  // namespace
