#include "tests/controller/controller_test_env.h"

#include "runtime/my_semaphore.h"
#include "server/process_state.h"
#include "server/winsock.h"

namespace controller_test {

void ControllerTest::SetUp() {
    dir.enter();
    net_exist_semaphore = new mySemaphore("net_exist_semaphore");
    step_completion_semaphore = new mySemaphore("step_completion_semaphore");
    controller = std::make_unique<KelvaromController_Server>();
}

void ControllerTest::TearDown() {
    sim.reset();
    controller.reset();
    connection.reset();
    delete net_exist_semaphore;
    net_exist_semaphore = nullptr;
    delete step_completion_semaphore;
    step_completion_semaphore = nullptr;
}

void ControllerTest::connect_simulator() {
    sim.reset();
    controller->socket = nullptr;
    connection.reset();
    int near_end = -1;
    auto peer = test_support::simulator_peer::over_socketpair(&near_end);
    ASSERT_TRUE(peer);
    sim = std::make_unique<test_support::robot_simulator>(std::move(peer));
    initialize_winsock();
    connection = std::make_unique<myTcpSocket>(near_end);
    controller->socket = connection.get();
}

std::string ControllerTest::test_series_log() const {
    const std::string path = dir.file_starting_with("testseries ");
    return path.empty() ? "" : test_support::read_file(path);
}

}  // namespace controller_test
