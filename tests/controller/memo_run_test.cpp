// The evaluation memo as the controller's user meets it: a whole seeded run
// of 1,000 steps (learning with forced and free decisions, switch B on for a
// stretch, predicting, the save button at the end) gives the same decisions,
// the same wheel requests and the same saved network with the memo on and
// off. The run with the memo chooses the operator's commands and presses as
// it goes (it waits for decisions, counts searches); the plain run replays
// them at the same steps. The step's pause is taken out at link time (see
// CMakeLists.txt): it holds nothing the run records, and 2,000 of them would
// wait 50 s.
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "controller/controller_globals.h"
#include "controller/controller_state.h"
#include "network/network.h"
#include "tests/support/controller_rig.h"
#include "tests/support/robot_simulator.h"
#include "tests/support/temp_dir.h"

// Every sleep of the code under test, the step's pause among them, returns
// at once.
extern "C" void __wrap__ZN8platform8sleep_msEj(std::uint32_t) {}

namespace {

using test_support::robot_simulator;

constexpr int k_run_steps = 1000;
constexpr const char* k_seed = "31";
// Decisions that run an energy search: the plain search costs about 200 ms
// in the normal build and many times that under the sanitizers, where the
// run has fewer of them.
#ifdef KV_SANITIZE
constexpr int k_learning_searches = 3;
constexpr int k_predicting_searches = 4;
#else
constexpr int k_learning_searches = 10;
constexpr int k_predicting_searches = 20;
#endif
// The save button's step and the steps that show it close the run.
constexpr int k_closing_steps = 14;

// The buttons by their index in robot_simulator::buttons.
enum button_index { k_save = 2, k_predict = 3, k_learn = 4 };

// An operator's act before the step of that number (the run's last step
// is followed by acts numbered k_run_steps).
struct act {
    enum kind_type { command, button, redraw } kind;
    int before_step;
    int value = 0;
    std::uint8_t down = 0;
};

struct run_record {
    // Per decision: its step, the predictions it printed, the state it chose.
    std::vector<std::string> decisions;
    // Per wheel request: the wheel's name and the velocity's eight bytes.
    std::vector<std::string> wheel_requests;
    std::string saved_file;
    std::vector<act> acts;
    int searches = 0;
    ai::energy_evaluation_memo::counts memo_counts;
};

class seeded_run {
public:
    explicit seeded_run(bool plain) {
        dir.enter();
        // What earlier controllers of the process leave behind.
        for (std::uint8_t& b : g_button_states) b = 0;
        rig.set_up();
        ::setenv("KELVAROM_TEST_SEED", k_seed, 1);
        rig.start_stepping();
        ::unsetenv("KELVAROM_TEST_SEED");
        g_net->plain_energy_evaluation = plain;
        int near_end = -1;
        auto peer = test_support::simulator_peer::over_socketpair(&near_end);
        if (!peer) throw std::runtime_error("no socket pair");
        sim = std::make_unique<robot_simulator>(std::move(peer));
        rig.attach_socket(near_end);
    }
    ~seeded_run() {
        sim.reset();
        rig.tear_down();
    }

    run_record run() {
        while (steps < 10) step();
        learn(steps + 400);

        command(SWITCH_B_ON);
        step();
        int decided = 0;
        const int before_learning = record.searches;
        while (record.searches - before_learning < k_learning_searches && steps < 800) {
            steps_until_decision();
            // Every third decision forced: no search, but learnt from.
            if (decided++ % 3 == 2) command(FORCE_TURN_LEFT);
            step();
        }
        searches_learning = record.searches - before_learning;
        command(SWITCH_B_OFF);
        step();

        press_for_display(k_predict);
        const int before_predicting = record.searches;
        while (record.searches - before_predicting < k_predicting_searches && steps < 900) {
            steps_until_decision();
            step();
            command(decided++ % 2 == 0 ? SWITCH_A_ON : SWITCH_A_OFF);
        }
        searches_predicting = record.searches - before_predicting;
        press_for_display(k_learn);
        learn(k_run_steps - k_closing_steps);
        while (steps < k_run_steps - k_closing_steps) step();

        press(k_save);
        step();
        press(k_save, 0);
        while (steps < k_run_steps) {
            step();
            redraw();
        }
        return finish();
    }

    // The acts of `script` at the steps they were made before.
    run_record replay(const std::vector<act>& script) {
        std::size_t next = 0;
        for (;;) {
            while (next < script.size() && script[next].before_step == steps) perform(script[next++]);
            if (steps >= k_run_steps) break;
            step();
        }
        return finish();
    }

    int steps = 0;
    // Searches while switch B was on, and while predicting.
    int searches_learning = 0;
    int searches_predicting = 0;

private:
    // Forced turns both ways and straight, with switch A and the level moved
    // as a teacher would, and every fourth decision left free.
    void learn(int until) {
        static constexpr std::int32_t forced[] = {FORCE_TURN_RIGHT, FORCE_TURN_LEFT, FORCE_STRAIGHT};
        for (int d = 0;; ++d) {
            steps_until_decision();
            if (steps >= until - 16) return;
            if (d % 4 != 3) command(forced[d % 3]);
            step();
            for (int i = 0; i < 3; ++i) {
                command(d % 2 == 0 ? LEVEL_UP : LEVEL_DOWN);
                step();
            }
            command(d % 5 < 2 ? SWITCH_A_ON : SWITCH_A_OFF);
        }
    }

    bool decision_due() const {
        const KelvaromController_Server& c = *rig.controller;
        const std::int32_t s = c.state;
        return c.decision_due && s != PAUSE && s != MODE_SWITCHING && s != NET_LOADED && s != NET_SAVED;
    }

    void steps_until_decision() {
        while (!decision_due() && steps < k_run_steps - k_closing_steps) step();
    }

    // A button press, then the steps that show it; the console's redraw
    // lets a display state end.
    void press_for_display(int button) {
        press(button);
        step();
        press(button, 0);
        for (int i = 0; i < 12; ++i) {
            redraw();
            step();
        }
    }

    void command(std::int32_t value) { perform({act::command, steps, value}); }
    void press(int button, std::uint8_t down = 1) { perform({act::button, steps, button, down}); }
    void redraw() { perform({act::redraw, steps}); }

    void perform(const act& a) {
        record.acts.push_back(a);
        switch (a.kind) {
        case act::command: rig.controller->setOperatorCommand(static_cast<std::uint32_t>(a.value)); break;
        case act::button: sim->set_button(robot_simulator::buttons[a.value], a.down); break;
        case act::redraw: {
            std::int32_t x = 0;
            std::int32_t y = 0;
            rig.controller->refreshDisplay(&x, &y);
            break;
        }
        }
    }

    run_record finish() {
        record.saved_file = test_support::read_file(dir.file(g_net->net_file_name()));
        record.memo_counts = g_net->evaluation_memo().statistics();
        return record;
    }

    void step() {
        KelvaromController_Server& c = *rig.controller;
        const bool deciding = decision_due() && g_relative_step >= 9;
        const std::size_t texts_before = sim->texts().size();
        const std::size_t motors_before = sim->motor_values().size();
        sim->set_step_number(1000 + steps);
        // Only a search's closing evaluation counts the cells of the trace.
        c.calibration_trace.cell_counter = 0;
        c.step();
        ++steps;
        if (c.calibration_trace.cell_counter > 0) ++record.searches;
        const std::vector<std::string> texts = wait_for_step_end(texts_before);
        const auto motors = sim->motor_values();
        for (std::size_t i = motors_before; i < motors.size(); ++i) {
            const auto bits = std::bit_cast<std::uint64_t>(motors[i].second);
            std::ostringstream line;
            line << motors[i].first << ' ' << std::hex << bits;
            record.wheel_requests.push_back(line.str());
        }
        if (!deciding) return;
        std::ostringstream line;
        line << "step " << steps - 1 << ": state " << c.state.load();
        for (std::size_t i = texts_before; i < texts.size(); ++i) {
            if (texts[i].starts_with("net status predictions:")) line << ", " << texts[i];
        }
        record.decisions.push_back(line.str());
    }

    // The step's texts once its last, empty one is in.
    std::vector<std::string> wait_for_step_end(std::size_t texts_before) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        for (;;) {
            std::vector<std::string> texts = sim->texts();
            if (texts.size() > texts_before && texts.back().empty()) return texts;
            if (std::chrono::steady_clock::now() > limit) throw std::runtime_error("a step's frames went missing");
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    }

    test_support::temp_dir dir;
    test_support::controller_rig rig;
    std::unique_ptr<robot_simulator> sim;
    run_record record;
};

std::size_t first_difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

std::string at(const std::vector<std::string>& lines, std::size_t i) {
    return i < lines.size() ? lines[i] : "<none>";
}

TEST(MemoRun, TheMemoOnAndOffGiveTheSameDecisionsWheelRequestsAndSavedNetwork) {
    run_record with_memo;
    {
        seeded_run run(false);
        with_memo = run.run();
        EXPECT_EQ(run.steps, k_run_steps);
        EXPECT_EQ(run.searches_learning, k_learning_searches);
        EXPECT_EQ(run.searches_predicting, k_predicting_searches);
    }
    run_record plain;
    {
        seeded_run run(true);
        plain = run.replay(with_memo.acts);
    }
    // The run did what it is for: the searches it waited for, the last one
    // answered from the memo in the one run and in full in the other.
    EXPECT_EQ(plain.searches, with_memo.searches);
    EXPECT_GT(with_memo.memo_counts.energy_hits + with_memo.memo_counts.prediction_hits, 0);
    EXPECT_EQ(plain.memo_counts.energy_hits + plain.memo_counts.prediction_hits, 0);
    EXPECT_GT(plain.memo_counts.full, 0);

    const std::size_t decision = first_difference(with_memo.decisions, plain.decisions);
    EXPECT_EQ(with_memo.decisions.size(), plain.decisions.size());
    EXPECT_EQ(decision, with_memo.decisions.size()) << "memo: " << at(with_memo.decisions, decision)
                                                    << "\nplain: " << at(plain.decisions, decision);
    const std::size_t wheel = first_difference(with_memo.wheel_requests, plain.wheel_requests);
    EXPECT_EQ(with_memo.wheel_requests.size(), plain.wheel_requests.size());
    EXPECT_EQ(wheel, with_memo.wheel_requests.size()) << "memo: " << at(with_memo.wheel_requests, wheel)
                                                      << "\nplain: " << at(plain.wheel_requests, wheel);
    ASSERT_GT(with_memo.saved_file.size(), 1000u);
    EXPECT_TRUE(with_memo.saved_file == plain.saved_file) << "the saved networks differ";
}

}  // namespace
