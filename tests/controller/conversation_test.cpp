// The command server driving the robot controller, as in the program: the
// accept thread makes the first controller and its network, a simulator's
// commands reach it, the end of a conversation takes the controller and the
// network with it, and the next conversation gets new ones.
#include <netinet/in.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "controller/controller_globals.h"
#include "controller/kelvarom_controller.h"
#include "network/network.h"
#include "runtime/my_flexi_semaphore.h"
#include "server/command_server.h"
#include "server/console_threads.h"
#include "server/process_state.h"
#include "server/server_log.h"
#include "server/startup.h"
#include "tests/support/fresh_process.h"
#include "tests/support/program_port.h"
#include "tests/support/eventually.h"
#include "tests/support/robot_simulator.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::eventually;
using test_support::robot_simulator;
using test_support::simulator_peer;

Controller_Server* make_controller() {
    auto* controller = new KelvaromController_Server;
    g_controller = controller;
    return controller;
}

// Read as the controller changes it, under the network lock.
bool network_exists() {
    myFlexiLock network;
    return g_net != nullptr;
}

KelvaromController_Server* current_controller() {
    return static_cast<KelvaromController_Server*>(g_controller.load());
}

// The server starts once in a process: each case has a process of its own.
class Conversation : public testing::Test {
protected:
    void SetUp() override {
        ran_elsewhere = test_support::ran_in_fresh_process();
        if (ran_elsewhere) GTEST_SKIP() << "run in a process of its own";
        dir.enter();
        g_server_log.open("server.log");
        // Port 0: a port picked here could be another test's before the
        // server binds it.
        g_server_settings.port = 0;
        g_server_settings.address = INADDR_LOOPBACK;
        g_startup_timing.poll_ms = 5;
        g_startup_timing.final_pause_ms = 0;
        // The key thread redraws every few milliseconds.
        g_console_thread_timing.key_tick_ms = 1;
        g_start_hook = start_controller_threads;
        g_controller_factory = make_controller;
        server = std::thread([] {
            run_server();
            g_running_threads = -1;
        });
        port = test_support::port_listened_on_by(::getpid());
        ASSERT_NE(port, 0) << "the server never listened";
    }

    // Shuts down as the console's close event does.
    void TearDown() override {
        if (ran_elsewhere) return;
        shutdown_program();
        server.join();  // the accept thread stays in its accept, as at the program's end
    }

    std::unique_ptr<robot_simulator> connect() {
        auto peer = simulator_peer::connect(port);
        EXPECT_TRUE(peer);
        return std::make_unique<robot_simulator>(std::move(peer));
    }

    bool ran_elsewhere = false;
    test_support::temp_dir dir;
    std::uint16_t port = 0;
    std::thread server;
};

TEST_F(Conversation, EachConversationHasItsOwnControllerAndNetwork) {
    // The first controller and its network exist before the first client.
    ASSERT_TRUE(eventually([] { return g_controller.load() != nullptr && network_exists(); }));
    KelvaromController_Server* const first = current_controller();

    auto sim = connect();
    ASSERT_TRUE(sim->send_operator_command(9));
    EXPECT_EQ(current_controller(), first);
    EXPECT_EQ(first->pending_command, 9);
    EXPECT_EQ(first->state, WAIT_FOR_START);
    ASSERT_TRUE(sim->send_operator_command(11));
    EXPECT_EQ(first->pending_command, 9);
    ASSERT_TRUE(sim->run_step());
    EXPECT_EQ(sim->step_number(), 1);

    ASSERT_TRUE(sim->end_conversation());
    EXPECT_TRUE(sim->peer().wait_for_end());
    EXPECT_TRUE(eventually([] { return g_controller.load() == nullptr && !network_exists(); }));
    // Between the step's acknowledgement and its completion, the requests of
    // a step that waits for the start.
    EXPECT_EQ(sim->received_types(),
              (std::vector<std::uint32_t>{2, 25, 2, 25, 2,  16, 22, 21, 3,  4,  3,  4,  3,  4,  3,  4,  3, 4,
                                          20, 21, 20, 22, 17, 17, 17, 17, 18, 18, 18, 18, 22, 22, 25, 2}));

    // The next conversation's first message makes a new controller, which
    // builds the network again from its (missing) file.
    auto next = connect();
    ASSERT_TRUE(next->send_operator_command(3));
    ASSERT_NE(current_controller(), nullptr);
    EXPECT_EQ(current_controller()->pending_command, 3);
    EXPECT_TRUE(network_exists());
    EXPECT_EQ(ai::pipelines_collection::pipeline1_level2_count(), 3);
}

// The pause is the controller's: a conversation that ends 10 steps into a
// pause leaves the next controller's first pause its whole 15 steps.
TEST_F(Conversation, TheNextControllersFirstPauseIsWhole) {
    ASSERT_TRUE(eventually([] { return g_controller.load() != nullptr && network_exists(); }));
    // Past the waiting steps, a forced turn to its end: the step that ends
    // it starts the pause.
    const auto turn_until_pause = [](robot_simulator& sim) {
        for (int i = 0; i < 10; ++i) ASSERT_TRUE(sim.run_step());
        ASSERT_TRUE(sim.send_operator_command(FORCE_TURN_RIGHT));
        for (int i = 0; i < 50 && current_controller()->state != PAUSE; ++i) ASSERT_TRUE(sim.run_step());
        ASSERT_EQ(current_controller()->state, PAUSE);
    };
    auto sim = connect();
    ASSERT_NO_FATAL_FAILURE(turn_until_pause(*sim));
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(sim->run_step());
    ASSERT_EQ(current_controller()->state, PAUSE);
    ASSERT_TRUE(sim->end_conversation());
    ASSERT_TRUE(eventually([] { return g_controller.load() == nullptr; }));

    auto next = connect();
    ASSERT_NO_FATAL_FAILURE(turn_until_pause(*next));
    int pause_steps = 0;
    while (pause_steps < 50 && current_controller()->state == PAUSE) {
        ASSERT_TRUE(next->run_step());
        ++pause_steps;
    }
    EXPECT_EQ(pause_steps, 15);
    EXPECT_EQ(current_controller()->state, STOP);
}

// A simulator that goes away in the middle of a step (it closes instead of
// answering the step's first motor request) while the key thread redraws,
// and the next one connects before that step has ended: the controller and
// its network stay, and serve the next conversation's steps.
TEST_F(Conversation, ASimulatorThatLeavesInMidStepLeavesTheControllerToTheNext) {
    ASSERT_TRUE(eventually([] { return g_controller.load() != nullptr && network_exists(); }));
    KelvaromController_Server* const controller = current_controller();
    auto sim = connect();
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        for (int i = 0; i < 5 + 3 * round; ++i) ASSERT_TRUE(sim->run_step());
        const std::size_t frames = sim->received_types().size();
        std::unique_ptr<robot_simulator> next;
        {
            // The step waits for the network lock after its buttons.
            myFlexiLock network;
            ASSERT_TRUE(sim->peer().send_frame(test_support::sim_wire::run_step));
            ASSERT_TRUE(sim->wait_for_frames(frames + 16));
            sim->set_reply_fault(test_support::reply_fault::close_instead);
            next = connect();
        }
        EXPECT_TRUE(sim->peer().wait_for_end());
        ASSERT_TRUE(next->run_step());
        EXPECT_EQ(current_controller(), controller);
        EXPECT_TRUE(network_exists());
        sim = std::move(next);
    }
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(sim->run_step());
    EXPECT_EQ(current_controller(), controller);
    EXPECT_TRUE(controller->step_complete);
}

}  // namespace
