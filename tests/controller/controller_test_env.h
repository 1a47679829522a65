// What the controller's tests share: each works in a directory of its own,
// with the two semaphores the start routine would make, one controller, and
// on request a robot simulator at the far end of the controller's socket.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "controller/kelvarom_controller.h"
#include "server/my_socket.h"
#include "tests/support/robot_simulator.h"
#include "tests/support/temp_dir.h"

namespace controller_test {

class ControllerTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A simulator over a socket pair; its near end becomes controller->socket.
    // A simulator connected before is let go first.
    void connect_simulator();
    // The content of the controller's test-series log ("" when none).
    std::string test_series_log() const;

    test_support::temp_dir dir;
    std::unique_ptr<KelvaromController_Server> controller;
    std::unique_ptr<test_support::robot_simulator> sim;
    std::unique_ptr<myTcpSocket> connection;
};

}  // namespace controller_test
