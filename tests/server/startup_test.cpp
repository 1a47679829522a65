#include "server/startup.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/my_semaphore.h"
#include "server/command_server.h"
#include "server/host_lookup.h"
#include "server/process_state.h"
#include "tests/server/controller_double.h"
#include "tests/server/running_server.h"
#include "tests/server/scripted_lookups.h"
#include "tests/support/blocked_waits.h"
#include "tests/support/fresh_process.h"
#include "tests/support/program_port.h"

namespace {

using server_test::eventually;
using server_test::events;
using server_test::k_ack;
using server_test::k_step_done;
using server_test::script;
using test_support::frame;

bool has_event(const std::string& event) {
    const std::vector<std::string> all = events();
    return std::find(all.begin(), all.end(), event) != all.end();
}

// console_ctrl_handler on a thread of its own, as the system calls it.
class handler_call {
public:
    explicit handler_call(std::uint32_t event) : thread([this, event] {
        result = console_ctrl_handler(event);
        returned = true;
    }) {}
    // After a failed check the handler may still wait for main: it is let go.
    ~handler_call() {
        if (!thread.joinable()) return;
        g_running_threads = -1;
        thread.join();
    }
    bool finish() {
        thread.join();
        return result;
    }

    std::atomic<bool> returned{false};

private:
    bool result = false;
    std::thread thread;
};

class Startup : public server_test::RunningServer {};

TEST_F(Startup, InterruptBreakAndUnknownConsoleEventsAreNotHandled) {
    for (std::uint32_t event : {0u, 1u, 3u, 4u, 7u, 0xFFFFFFFFu}) EXPECT_FALSE(console_ctrl_handler(event)) << event;
    EXPECT_EQ(g_shutdown_requested.load(), 0);
    EXPECT_EQ(events(), (std::vector<std::string>{"make 1", "restart 1"}));
    auto peer = connect();
    ASSERT_TRUE(peer->send_frame(CMD_RUN_STEP));
    EXPECT_TRUE(peer->wait_for_frames(2));
}

// A close, logoff or shutdown event while a step runs: the handler raises the
// flag at once, waits for the step to finish and then the controller goes;
// no later message is handled; the handler returns true once main has
// finished.
class StartupEvent : public Startup, public testing::WithParamInterface<std::uint32_t> {};

TEST_P(StartupEvent, WaitsForTheRunningStepThenEndsTheProgram) {
    auto peer = connect();
    script().steps_held = true;
    ASSERT_TRUE(peer->send_frame(CMD_RUN_STEP));
    ASSERT_TRUE(eventually([] { return has_event("step 1"); }));

    handler_call handler(GetParam());
    EXPECT_TRUE(test_support::blocked_on(execSemaphore->getHandle()));
    EXPECT_FALSE(has_event("delete 1")) << "the controller went while its step ran";
    EXPECT_NE(g_shutdown_requested.load(), 0) << "the flag waited for the step";

    server_test::release_steps();
    ASSERT_TRUE(peer->wait_for_frames(2));
    EXPECT_TRUE(eventually([] { return g_shutdown_requested.load() != 0; }));
    peer->send_frame(CMD_RUN_STEP);  // too late: neither acknowledged nor handled
    EXPECT_TRUE(peer->wait_for_end());
    stop();
    EXPECT_EQ(peer->frames(), (std::vector<frame>{k_ack, k_step_done}));
    EXPECT_EQ(events(), (std::vector<std::string>{"make 1", "restart 1", "step 1", "delete 1"}));

    EXPECT_FALSE(handler.returned) << "the handler returned before main finished";
    g_running_threads = -1;
    EXPECT_TRUE(handler.finish());
}

INSTANTIATE_TEST_SUITE_P(CloseLogoffShutdown, StartupEvent, testing::Values(2u, 5u, 6u));

// The exit button has started the shutdown when a console event arrives: the
// event waits for the step like any other, and the server's semaphore is
// freed only once the handler is done with it.
TEST_F(Startup, AConsoleEventDuringTheExitButtonsShutdownWaitsForTheStep) {
    auto peer = connect();
    {
        std::lock_guard lock(script().mutex);
        script().steps_held = true;
        script().step_presses_exit = true;
    }
    ASSERT_TRUE(peer->send_frame(CMD_RUN_STEP));
    ASSERT_TRUE(eventually([] { return g_shutdown_requested.load() != 0; }));

    handler_call handler(6);
    EXPECT_TRUE(test_support::blocked_on(execSemaphore->getHandle()));
    server_test::release_steps();
    ASSERT_TRUE(peer->wait_for_frames(2));
    stop();
    EXPECT_EQ(peer->frames(), (std::vector<frame>{k_ack, k_step_done}));
    EXPECT_EQ(events(), (std::vector<std::string>{"make 1", "restart 1", "step 1", "delete 1"}));
    EXPECT_EQ(execSemaphore, nullptr);
    g_running_threads = -1;
    EXPECT_TRUE(handler.finish());
}

// Before the server has made "execSemaphore" there is no controller: the
// flag alone is raised, and the handler still waits for main.
TEST(StartupBeforeTheServer, AShutdownRaisesTheFlagAndWaitsForMain) {
    KV_IN_A_PROCESS_OF_ITS_OWN();
    test_support::temp_dir dir;
    dir.enter();
    server_test::configure_test_server();
    handler_call handler(6);
    ASSERT_TRUE(eventually([] { return g_shutdown_requested.load() != 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(handler.returned);
    g_running_threads = -1;
    EXPECT_TRUE(handler.finish());
    EXPECT_TRUE(events().empty());
}

// A shutdown that comes once the port is taken but before the accept thread
// reaches its accept waits for that thread's start-up, which uses the
// server's semaphores and contexts, before it frees them.
TEST(StartupBeforeTheServer, AShutdownDuringTheStartUpWaitsForIt) {
    KV_IN_A_PROCESS_OF_ITS_OWN();
    test_support::temp_dir dir;
    dir.enter();
    server_test::configure_test_server();
    script().make_pause_ms = 200;
    std::thread server(run_server);
    // The flag comes while the first controller is being made.
    ASSERT_TRUE(eventually([] {
        std::lock_guard lock(script().mutex);
        return script().made == 1;
    }));
    g_shutdown_requested = 1;
    server.join();
    // The accept thread made and restarted the first controller under
    // "execSemaphore" before anything was freed.
    EXPECT_EQ(events(), (std::vector<std::string>{"make 1", "restart 1", "delete 1"}));
    EXPECT_EQ(execSemaphore, nullptr);
    EXPECT_TRUE(eventually([] { return g_running_threads.load() == 1; }));
}

// A shutdown before the port is taken, such as one during the lookup of the
// machine's own name, ends the start-up there: no port, no controller, and
// the server's end does not wait for a lookup the resolver does not answer.
TEST(StartupBeforeTheServer, AShutdownBeforeThePortIsTakenEndsTheStartUpThere) {
    KV_IN_A_PROCESS_OF_ITS_OWN();
    test_support::temp_dir dir;
    dir.enter();
    server_test::configure_test_server();
    g_host_lookup_settings.bound_ms = 600000;
    server_test::scripted_lookups lookups;
    lookups.hold("*");
    std::thread server(run_server);
    ASSERT_TRUE(eventually([&lookups] { return lookups.holding() == 1; }));
    g_shutdown_requested = 1;
    server.join();
    EXPECT_FALSE(server_took_its_port());
    EXPECT_EQ(test_support::port_listened_on_by(::getpid(), std::chrono::milliseconds(0)), 0);
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(execSemaphore, nullptr);
}

}  // namespace
