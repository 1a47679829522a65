// Paths of the shutdown that the other server tests pass only with a
// simulator connected.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "server/process_state.h"
#include "server/startup.h"
#include "tests/server/controller_double.h"
#include "tests/server/running_server.h"

namespace {

using server_test::eventually;
using server_test::events;

class ShutdownWithoutAClient : public server_test::RunningServer {};

// No client thread ends to take the controller with it: the console event's
// handler deletes it itself.
TEST_F(ShutdownWithoutAClient, AConsoleEventDeletesTheController) {
    std::atomic<bool> handled{false};
    std::thread handler([&handled] { handled = console_ctrl_handler(6); });
    const bool raised = eventually([] { return g_shutdown_requested.load() != 0; });
    stop();
    g_running_threads = -1;
    handler.join();
    EXPECT_TRUE(raised);
    EXPECT_TRUE(handled);
    EXPECT_EQ(events(), (std::vector<std::string>{"make 1", "restart 1", "delete 1"}));
}

}  // namespace
