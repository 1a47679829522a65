/*
 * Runs a controller against a simulated robot and records what each control step sent. Set-up
 * enters the test's directory before building the rig; stepping tests then start stepping and
 * connect the simulator. A step notes the simulator's running totals, steps the controller, waits
 * for the frames and keeps what came after.
 */
#include "tests/controller/controller_test_env.h"

#include "tests/support/eventually.h"

namespace controller_test {

void ControllerTest::SetUp() {
    dir.enter();
    set_up();
}

void ControllerTest::TearDown() {
    sim.reset();
    tear_down();
}

void ControllerTest::connect_simulator() {
    sim.reset();
    detach_socket();
    int near_end = -1;
    auto peer = test_support::simulator_peer::over_socketpair(&near_end);
    // A failed check returns from this method only, leaving no simulator and the old socket
    // already detached.
    ASSERT_TRUE(peer);
    sim = std::make_unique<test_support::robot_simulator>(std::move(peer));
    attach_socket(near_end);
}

std::string ControllerTest::test_series_log() const {
    const std::string path = dir.file_starting_with("testseries ");
    return path.empty() ? "" : test_support::read_file(path);
}

void SteppingTest::SetUp() {
    ControllerTest::SetUp();
    start_stepping();
    connect_simulator();
}

step_record SteppingTest::step() {
    const std::size_t types_before = sim->received_types().size();
    const std::size_t texts_before = sim->texts().size();
    const std::size_t motors_before = sim->motor_values().size();
    // Added as unsigned so the number wraps instead of overflowing: a first number of 2147483647
    // gives -2147483648 on the second step.
    sim->set_step_number(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(first_step_number) + static_cast<std::uint32_t>(steps_run++)));
    controller->step();
    step_record record;
    EXPECT_TRUE(sim->wait_for_frames(types_before + 1));
    // The step's last frame is its empty text: once it is in, all are.
    EXPECT_TRUE(test_support::eventually([&] {
        // The count must grow too, since the previous step's closing empty text would otherwise
        // end the wait at once.
        const auto texts = sim->texts();
        return texts.size() > texts_before && texts.back().empty();
    }));
    record.types = tail(sim->received_types(), types_before);
    record.texts = tail(sim->texts(), texts_before);
    for (const auto& [name, value] : tail(sim->motor_values(), motors_before)) record.velocities.push_back(value);
    record.state = controller->state;
    return record;
}

void SteppingTest::steps(int count) {
    for (int i = 0; i < count; ++i) step();
}

void SteppingTest::press(int button, std::uint8_t value) {
    sim->set_button(test_support::robot_simulator::buttons[button], value);
}

}  // namespace controller_test
