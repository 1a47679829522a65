// What the controller's tests share: each works in a directory of its own,
// with a controller rig (the two semaphores the start routine would make and
// one controller) and on request a robot simulator at the far end of the
// controller's socket; the tests of whole steps also have the logs open and
// a restarted controller.
#pragma once

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "controller/kelvarom_controller.h"
#include "tests/controller/step_requests.h"
#include "tests/support/controller_rig.h"
#include "tests/support/robot_simulator.h"
#include "tests/support/temp_dir.h"

namespace controller_test {

class ControllerTest : public testing::Test, protected test_support::controller_rig {
protected:
    void SetUp() override;
    void TearDown() override;

    // A simulator over a socket pair; its near end becomes controller->socket.
    // A simulator connected before is let go first.
    void connect_simulator();
    // The content of the controller's test-series log ("" when none).
    std::string test_series_log() const;

    test_support::temp_dir dir;
    std::unique_ptr<test_support::robot_simulator> sim;
};

// Whole control steps: logs open, the controller restarted and a simulator
// connected; each step gets the simulator's next step number.
class SteppingTest : public ControllerTest {
protected:
    static constexpr std::uint32_t k_step_number_base = 500;
    // The buttons by index, as in robot_simulator::buttons.
    static constexpr int k_exit = 0;
    static constexpr int k_load = 1;
    static constexpr int k_save = 2;
    static constexpr int k_predict = 3;
    static constexpr int k_learn = 4;

    void SetUp() override;
    // One step; what it sent.
    step_record step();
    void steps(int count);
    void press(int button, std::uint8_t value = 1);

    // The simulator's number for the first step; later steps count on from
    // it, wrapping as 32-bit numbers do.
    std::int32_t first_step_number = static_cast<std::int32_t>(k_step_number_base);
    int steps_run = 0;
};

}  // namespace controller_test
