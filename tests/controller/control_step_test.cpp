// Whole control steps against the robot simulator: the requests of a step in
// order, the wheel velocities, the driving and display states, the buttons
// and a request that fails in the middle of a step.
#include <algorithm>
#include <bit>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "containers/approx.h"
#include "controller/console_canvas.h"
#include "controller/controller_globals.h"
#include "network/network.h"
#include "runtime/my_exception.h"
#include "runtime/my_flexi_semaphore.h"
#include "server/process_state.h"
#include "server/server_log.h"
#include "tests/controller/controller_test_env.h"
#include "tests/controller/step_requests.h"
#include "tests/controller/test_screen.h"
#include "tests/support/eventually.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace controller_test;
using test_support::reply_fault;

class ControlStep : public SteppingTest {
protected:
    // The fields of the test-series log's last line.
    std::vector<std::string> last_test_series_fields() const {
        const std::string log = test_series_log();
        const std::size_t end = log.rfind("\r\n");
        if (end == std::string::npos) return {};
        const std::size_t begin = log.rfind('\n', end == 0 ? 0 : end - 1);
        std::vector<std::string> fields;
        std::istringstream line(log.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin + 1)));
        for (std::string field; std::getline(line, field, '\t');) fields.push_back(field);
        return fields;
    }

    // What the key thread does every tenth tick.
    void redraw() {
        std::int32_t x = 0;
        std::int32_t y = 0;
        controller->refreshDisplay(&x, &y);
    }
};

const std::vector<double> k_motors_off = {0.0, 0.0, 0.0, 0.0};

// The data log's lines: three tab-terminated values each.
std::size_t data_log_lines() {
    std::istringstream log(test_support::read_file("kelvarom_controller.data"));
    std::size_t lines = 0;
    for (std::string line; std::getline(log, line);) {
        if (line.ends_with('\r')) line.pop_back();
        if (std::count(line.begin(), line.end(), '\t') == 3 && line.ends_with('\t')) ++lines;
    }
    return lines;
}

bool same_pair(const ai::cell_value& a, const ai::cell_value& b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

TEST_F(ControlStep, TheFirstTenStepsWaitWithTheMotorsOff) {
    for (int i = 0; i < 10; ++i) {
        const step_record record = step();
        EXPECT_EQ(record.types, wait_step_types()) << "step " << i;
        ASSERT_GE(record.texts.size(), 4u);
        EXPECT_EQ(record.texts[0], "--> step nr: " + std::to_string(i));
        EXPECT_EQ(record.texts[1], "turn_counter, turn_recovery_counter: 0 : 0");
        EXPECT_EQ(record.action(), "MOTORS OFF");
        EXPECT_EQ(record.velocities, k_motors_off);
        EXPECT_EQ(record.state, WAIT_FOR_START);
        EXPECT_TRUE(controller->step_complete);
        // Between steps the read-outs are those of the step before.
        redraw();
    }
    EXPECT_EQ(g_first_sim_step, static_cast<std::int32_t>(SteppingTest::k_step_number_base));
    // Each working step wrote its data-log line, and no redraw did.
    EXPECT_EQ(data_log_lines(), 10u);
}

TEST_F(ControlStep, TheMainPathReportsThePredictionsAndDecides) {
    steps(10);
    const step_record record = step();
    EXPECT_EQ(record.types, main_path_types());
    ASSERT_EQ(record.texts.size(), 5u);
    EXPECT_EQ(record.texts[0], "--> step nr: 10");
    // The driving states own outputs 0 to 2; STOP and WAIT_FOR_START have
    // none yet.
    EXPECT_EQ(record.texts[1], "net status predictions:\r\nTURN_LEFT = 0.000000\r\nSTRAIGHT = 0.000000"
                               "\r\nTURN_RIGHT = 0.000000\r\nSTOP = nan\r\nWAIT_FOR_START = nan");
    // A network that predicts nothing steers straight, and a straight action
    // ends at once. Its command 0.0 goes to output 1 negated: the data log
    // shows -0.
    EXPECT_TRUE(test_support::read_file("kelvarom_controller.data").ends_with("\n0\t-0\t0\t\r\n"));
    EXPECT_EQ(record.state, STOP);
    EXPECT_EQ(record.action(), "MOTORS OFF");
    EXPECT_TRUE(controller->decision_due);
    EXPECT_TRUE(controller->step_complete);
}

// A misspelt path finds no object in a real scene, while the scripted
// simulator answers an unknown path too and the other steps' checks still
// pass: only the literal paths catch it. Each goes as its characters and one
// NUL.
TEST_F(ControlStep, AMainPathStepNamesTheSceneObjectsByTheirExactPaths) {
    steps(10);
    const std::size_t before = sim->peer().frames().size();
    ASSERT_TRUE(step().took_main_path());
    const std::vector<test_support::frame> sent = tail(sim->peer().frames(), before);
    struct Case {
        std::uint32_t type;
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {test_support::sim_wire::query_object_id,
         {"kelvarom_scene.robot1.button_exit.click", "kelvarom_scene.robot1.button_load.click",
          "kelvarom_scene.robot1.button_save.click", "kelvarom_scene.robot1.button_predict.click",
          "kelvarom_scene.robot1.button_learn.click"}},
        {test_support::sim_wire::get_object_handle,
         {"kelvarom_scene.robot1.wheel1.motorVelocity", "kelvarom_scene.robot1.wheel2.motorVelocity",
          "kelvarom_scene.robot1.wheel3.motorVelocity", "kelvarom_scene.robot1.wheel4.motorVelocity"}},
        // Nothing running reads the camera ("kelvarom_scene.robot1.cam1.image").
        {test_support::sim_wire::read_object_data, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> payloads;
        for (const test_support::frame& f : sent) {
            if (f.cmd_id == c.type) payloads.emplace_back(f.payload.begin(), f.payload.end());
        }
        std::vector<std::string> expected;
        for (const std::string& path : c.paths) expected.push_back(path + '\0');
        EXPECT_EQ(payloads, expected) << "request type " << c.type;
    }
}

// Beside the wheels: the action written back is encoded into the outputs'
// activation rings at once, so the step's newest records have the winner
// lane of each output's command (1 for a driven output, 0 for one at rest).
TEST_F(ControlStep, AForcedActionDrivesTheWheelsWithTheExactVelocities) {
    struct Case {
        std::uint32_t command;
        std::int32_t state;
        std::vector<double> velocities;
        const char* action;
        std::int32_t recovery;
        std::vector<std::int32_t> newest_winners;  // of outputs 0 and 1
    };
    const Case cases[] = {
        {9, TURN_RIGHT, {114.99999761581421, 115.0, 1.9999999552965164, 1.9999999552965164}, "TURN_RIGHT", 1, {1, 0}},
        {7, TURN_LEFT, {-1.9999999552965164, -1.9999999552965164, -115.0, -115.0}, "TURN_LEFT", -1, {0, 1}},
        // A straight action's command is 0.0: it ends in the same step.
        {8, STOP, k_motors_off, "MOTORS OFF", 0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        controller->restart();
        g_first_sim_step = -1;
        steps(10);
        controller->setOperatorCommand(c.command);
        const step_record record = step();
        EXPECT_EQ(record.types, main_path_types());
        EXPECT_EQ(record.state, c.state);
        EXPECT_EQ(record.velocities, c.velocities);
        EXPECT_EQ(record.action(), c.action);
        EXPECT_EQ(controller->turn_recovery_counter, c.recovery);
        EXPECT_EQ(controller->pending_command, NO_COMMAND);
        std::vector<std::int32_t> newest;
        for (const ai::winner_lanes& history : controller->pipeline3_histories) {
            newest.push_back(history.empty() ? -2 : history[0]);
        }
        EXPECT_EQ(newest, c.newest_winners);
    }
}

// A turn run to its end goes its own way on every step, then pauses; every
// turning step's test-series line already holds that step's turning time,
// and a pause step keeps the step's values (no end-of-step reset). Each
// working step, pause steps too, writes one data-log line. A second turn the
// same way lasts as long as the first: the activities start again from 0.
TEST_F(ControlStep, ATurnRunsUntilItsCommandReachesTheBoundThenPausesFifteenSteps) {
    struct Case {
        std::uint32_t command;
        std::int32_t state;
        const char* action;
        std::int32_t recovery;
        float KelvaromController_Server::*turning_time;
        std::size_t turning_time_field;  // of the test-series line
    };
    const Case cases[] = {
        {9, TURN_RIGHT, "TURN_RIGHT", 8, &KelvaromController_Server::turning_time_right, 11},
        {9, TURN_RIGHT, "TURN_RIGHT", 8, &KelvaromController_Server::turning_time_right, 11},
        {7, TURN_LEFT, "TURN_LEFT", -8, &KelvaromController_Server::turning_time_left, 12},
    };
    // A turning step adds 1/9 (1/300 in single precision times 33.333332...
    // in double, stored as a float).
    const char* const turning_times[] = {"0.111111", "0.222222", "0.333333", "0.444444",
                                         "0.555556", "0.666667", "0.777778", "0.888889"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        controller->restart();
        g_first_sim_step = -1;
        steps(10);
        controller->setOperatorCommand(c.command);
        int turn_steps = 0;
        step_record record = step();
        while (record.state == c.state && turn_steps < 50) {
            EXPECT_EQ(record.action(), c.action) << "turning step " << turn_steps;
            const std::vector<std::string> line = last_test_series_fields();
            ASSERT_GT(line.size(), c.turning_time_field);
            if (turn_steps < 8) {
                EXPECT_EQ(line[c.turning_time_field], turning_times[turn_steps]) << "turning step " << turn_steps;
            }
            ++turn_steps;
            record = step();
        }
        // The command is 0.25 plus about 1/300 per recorded step: two records
        // in the forced step, one in each following step. The estimate of
        // 1/300 lies just below it, so the ninth record falls short of 0.28
        // and the tenth ends the turn.
        EXPECT_EQ(turn_steps, 8);
        EXPECT_EQ(record.state, PAUSE);
        EXPECT_TRUE(record.took_main_path());
        EXPECT_EQ(record.velocities, k_motors_off);
        EXPECT_EQ(controller->turn_recovery_counter, c.recovery);
        // The step that ended the turn began turning too: nine ninths.
        EXPECT_EQ((*controller).*c.turning_time, 1.0f);

        int pause_steps = 0;
        for (record = step(); !record.took_main_path() && pause_steps < 50; record = step()) {
            ++pause_steps;
            EXPECT_EQ(record.types, wait_step_types());
            EXPECT_EQ(record.velocities, k_motors_off);
            EXPECT_EQ(record.action(), "MOTORS OFF");
            const ai::pipeline13_element& p13 = *ai::pipelines_collection::pipeline13_element_at(0);
            EXPECT_TRUE(same_pair(p13.base_cell.value, {controller->pipeline13_value, 1.0f}))
                << "pause step " << pause_steps << " lost the pipeline-13 value it set";
            // The reference's sample has no weight: the previous reference
            // stays the level of the last reset.
            EXPECT_TRUE(same_pair(p13.reference_cell.previous_value, {controller->level, 1.0f}))
                << "pause step " << pause_steps;
        }
        EXPECT_EQ(pause_steps, 15);
        EXPECT_EQ(controller->pause_counter, -1);
        // The pause registered PAUSE and STOP with the next outputs: STOP now
        // reports a value.
        EXPECT_NE(record.texts[1].find("STOP = 0.000000"), std::string::npos) << record.texts[1];
        EXPECT_EQ(controller->outputs.state_output_index(PAUSE, false), 3);
        EXPECT_EQ(controller->outputs.state_output_index(STOP, false), 4);
        EXPECT_EQ(data_log_lines(), static_cast<std::size_t>(steps_run));
    }
}

TEST_F(ControlStep, AForcedCommandInAPauseEndsItAndKeepsTheCount) {
    steps(10);
    controller->setOperatorCommand(9);
    for (int i = 0; i < 50 && step().state != PAUSE; ++i) {
    }
    ASSERT_EQ(controller->state, PAUSE);
    steps(4);
    ASSERT_EQ(controller->pause_counter, 11);
    controller->setOperatorCommand(7);
    const step_record record = step();
    EXPECT_TRUE(record.took_main_path());
    EXPECT_EQ(record.state, TURN_LEFT);
    EXPECT_EQ(controller->pause_counter, 11);
}

TEST_F(ControlStep, DisplayStatesHoldTenStepsAndUntilTheScreenWasDrawn) {
    struct Case {
        int button;
        std::int32_t state;
        int buttons_read;
        bool drawn_at_once;  // the screen shows the state right after the press
    };
    const Case cases[] = {
        {k_load, NET_LOADED, 2, false},    {k_save, NET_SAVED, 3, false}, {k_predict, MODE_SWITCHING, 4, false},
        {k_load, NET_LOADED, 2, true},     {k_save, NET_SAVED, 3, true},  {k_predict, MODE_SWITCHING, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "state " << c.state << (c.drawn_at_once ? ", drawn at once" : ""));
        controller->restart();
        controller->learn_mode = 1;
        g_first_sim_step = -1;
        g_button_states[k_load] = g_button_states[k_save] = g_button_states[k_predict] = 0;
        std::filesystem::remove_all("net_o_30_6_4_insightful_operant_7.dat");
        // NET LOADED is shown for a file that loads.
        if (c.button == k_load) {
            ASSERT_TRUE(g_net->save_to_file(nullptr));
        }
        steps(12);
        press(c.button);
        step_record record = step();
        // The button that acted ends the step's reading.
        EXPECT_EQ(record.types, button_step_types(c.buttons_read));
        EXPECT_EQ(record.state, c.state);
        EXPECT_EQ(record.velocities, k_motors_off);
        if (c.drawn_at_once) redraw();
        // Held down, the button does not act again.
        for (int i = 0; i < 10; ++i) {
            record = step();
            EXPECT_EQ(record.types, button_step_types(5)) << i;
            EXPECT_EQ(record.state, c.state) << i;
        }
        if (!c.drawn_at_once) {
            // The countdown is over, but the screen has not shown the state.
            record = step();
            EXPECT_EQ(record.state, c.state);
            redraw();
        }
        record = step();
        EXPECT_TRUE(record.took_main_path());
        EXPECT_NE(record.state, c.state);
        press(c.button, 0);
    }
    EXPECT_EQ(controller->learn_mode, 0);
}

TEST_F(ControlStep, PredictInPredictionModeIsIgnoredAndLearnIsStillRead) {
    steps(10);
    controller->learn_mode = 0;
    press(k_predict);
    step_record record = step();
    EXPECT_TRUE(record.took_main_path());
    EXPECT_EQ(controller->learn_mode, 0);

    press(k_learn);
    record = step();
    EXPECT_EQ(record.types, button_step_types(5));
    EXPECT_EQ(record.state, MODE_SWITCHING);
    EXPECT_EQ(controller->learn_mode, 1);
}

TEST_F(ControlStep, TheExitButtonRaisesTheShutdownFlagAndTheStepCompletes) {
    steps(10);
    press(k_exit);
    for (int i = 0; i < 2; ++i) {
        g_shutdown_requested = 0;
        const step_record record = step();
        EXPECT_EQ(g_shutdown_requested, 1);
        EXPECT_TRUE(record.took_main_path());
        EXPECT_TRUE(controller->step_complete);
    }
}

TEST_F(ControlStep, AFailedSaveIsReportedAndNeverShownAsSaved) {
    // A directory where the file should go: nothing can replace it.
    std::filesystem::create_directory("net_o_30_6_4_insightful_operant_7.dat");
    steps(10);
    testing::internal::CaptureStdout();
    press(k_save);
    const step_record record = step();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(record.state, NET_SAVED);
    EXPECT_EQ(record.types, button_step_types(3));
    EXPECT_NE(printed.find("network not saved to \"net_o_30_6_4_insightful_operant_7.dat\""), std::string::npos)
        << printed;
    g_server_log.flush();
    std::ifstream log("server.log");
    const std::string content((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(content.find("network file \"net_o_30_6_4_insightful_operant_7.dat\": not saved: "), std::string::npos);
    // The next step works as before.
    EXPECT_TRUE(step().took_main_path());
}

TEST_F(ControlStep, ASaveOrLoadWithoutANetworkDoesNothingAndSaysSo) {
    steps(10);
    {
        myFlexiLock network;
        delete g_net;
        g_net = nullptr;
    }
    struct Case {
        int button;
        const char* message;
    };
    for (const Case& c : {Case{k_save, "no network to save"}, Case{k_load, "no network to load into"}}) {
        testing::internal::CaptureStdout();
        press(c.button);
        const step_record record = step();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        EXPECT_EQ(g_net, nullptr);
        EXPECT_FALSE(record.state == NET_SAVED || record.state == NET_LOADED);
        EXPECT_EQ(record.velocities, k_motors_off);
        press(c.button, 0);
    }
}

TEST_F(ControlStep, AFailedRequestInMidStepSendsNothingMore) {
    steps(10);
    std::exception_ptr failure;
    std::thread stepping;
    {
        // The step waits for the network lock after its buttons: the
        // simulator's replies go wrong from then on.
        myFlexiLock network;
        sim->set_step_number(static_cast<std::int32_t>(k_step_number_base + 10));
        stepping = std::thread([&] {
            try {
                controller->step();
            } catch (...) {
                failure = std::current_exception();
            }
        });
        // Ten waiting steps of 27 frames, then this step's first 15.
        ASSERT_TRUE(sim->wait_for_frames(27 * 10 + 15));
        sim->set_reply_fault(reply_fault::wrong_type);
    }
    stepping.join();
    ASSERT_TRUE(failure);
    try {
        std::rethrow_exception(failure);
    } catch (const myException& e) {
        EXPECT_EQ(e.code, 10054);
    }
    // Up to the first handle lookup, which got the wrong reply.
    std::vector<std::uint32_t> expected = main_path_types();
    expected.resize(expected.size() - 9);
    ASSERT_TRUE(sim->wait_for_frames(27 * 10 + expected.size()));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(tail(sim->received_types(), 27 * 10), expected);
    EXPECT_FALSE(controller->step_complete);
    // Nothing holds the network lock any more, and the next step is whole.
    sim->set_reply_fault(reply_fault::none);
    EXPECT_TRUE(step().took_main_path());
    EXPECT_TRUE(controller->step_complete);
}

// The beeper sounds for a level above every level so far: lowering the
// level and raising it back is no news.
TEST_F(ControlStep, OnlyALevelAboveTheHighestSoFarRequestsABeep) {
    struct Case {
        std::uint32_t command;
        bool beeps;
    };
    const Case cases[] = {{6, true}, {4, false}, {6, false}, {6, true}};
    steps(10);
    int at = 0;
    for (const Case& c : cases) {
        g_beep_requested = 0;
        controller->setOperatorCommand(c.command);
        step();
        EXPECT_EQ(g_beep_requested != 0, c.beeps) << "command " << c.command << " at " << at << ", level "
                                                  << controller->level;
        ++at;
    }
}

// In learning mode switch B decides whether a due decision searches; the
// search's calibration evaluations leave their traces.
TEST_F(ControlStep, InLearningModeOnlySwitchBLetsADecisionSearch) {
    struct Case {
        std::uint32_t command;
        bool searches;
    };
    const Case cases[] = {{2, false}, {5, true}};  // switch B off, on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        controller->restart();
        g_first_sim_step = -1;
        controller->learn_mode = 1;
        controller->calibration_trace = {};
        steps(10);
        ASSERT_TRUE(controller->decision_due);
        controller->setOperatorCommand(c.command);
        EXPECT_TRUE(step().took_main_path());
        bool traced = false;
        for (const ai::cell_trace_record& r : controller->calibration_trace.cell_records) {
            for (const auto& entries : r.case_traces) traced = traced || !entries.empty();
        }
        EXPECT_EQ(traced, c.searches);
    }
}

// A steering value taken earlier decides each step: beyond a quarter either
// way the robot turns (and goes on turning), otherwise it drives straight,
// an action that ends at once in STOP.
TEST_F(ControlStep, AnUnforcedDecisionTurnsOnlyBeyondAQuarter) {
    struct Case {
        float steering;
        std::int32_t state;
        const char* action;
    };
    const Case cases[] = {
        {std::nextafter(0.25f, 1.0f), TURN_RIGHT, "TURN_RIGHT"},
        {0.25f, STOP, "MOTORS OFF"},
        {std::nextafter(-0.25f, -1.0f), TURN_LEFT, "TURN_LEFT"},
        {-0.25f, STOP, "MOTORS OFF"},
        {0.0f, STOP, "MOTORS OFF"},
        {std::numeric_limits<float>::quiet_NaN(), STOP, "MOTORS OFF"},
    };
    steps(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "steering " << std::setprecision(9) << c.steering);
        controller->state = STOP;
        controller->outputs.clear_state_activities();
        controller->decision_due = false;
        controller->steering_value = c.steering;
        const step_record record = step();
        EXPECT_TRUE(record.took_main_path());
        EXPECT_EQ(record.state, c.state);
        EXPECT_EQ(record.action(), c.action);
    }
}

// A turn whose command reaches the hold exactly ends; one an ulp short goes
// on. The command is 0.25 plus the turn's activity and one step's growth.
TEST_F(ControlStep, ATurnEndsOnceItsCommandReachesTheHold) {
    const float growth = ai::approx_reciprocal(300.0f);
    const auto command = [growth](float activity) { return activity + growth + 0.25f; };
    float reaching = 0.03f - growth;
    while (command(reaching) < 0.28f) reaching = std::nextafter(reaching, 1.0f);
    while (command(reaching) > 0.28f) reaching = std::nextafter(reaching, 0.0f);
    ASSERT_EQ(command(reaching), 0.28f);
    float short_of_it = reaching;
    while (command(short_of_it) >= 0.28f) short_of_it = std::nextafter(short_of_it, 0.0f);
    struct Case {
        std::int32_t turn;
        float hold;
        float activity;
        std::int32_t state;
    };
    const Case cases[] = {
        {TURN_LEFT, -0.28f, reaching, PAUSE},
        {TURN_LEFT, -0.28f, short_of_it, TURN_LEFT},
        {TURN_RIGHT, 0.28f, reaching, PAUSE},
        {TURN_RIGHT, 0.28f, short_of_it, TURN_RIGHT},
    };
    steps(10);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "turn " << c.turn << " from " << std::setprecision(9) << c.activity);
        controller->state = c.turn;
        controller->outputs.clear_state_activities();
        controller->outputs.set_state_activity(c.turn, c.activity);
        controller->decision_due = false;
        controller->steering_value = c.hold;
        EXPECT_EQ(step().state, c.state);
    }
}

// The switches are the network's first three inputs and the first three
// fields of the test-series line, each in its place.
TEST_F(ControlStep, AWorkingStepFeedsTheSwitchesToTheNetworkAndTheTestSeriesLine) {
    steps(10);
    controller->switch_a = 0.25f;
    controller->switch_b = 0.5f;
    controller->switch_c = 0.75f;
    ASSERT_TRUE(step().took_main_path());
    const std::vector<std::string> line = last_test_series_fields();
    ASSERT_EQ(line.size(), 13u);
    EXPECT_EQ(std::vector<std::string>(line.begin(), line.begin() + 8),
              (std::vector<std::string>{"0.25", "0.5", "0.75", "0", "0", "0", "0", "0"}));
    const float inputs[] = {0.25f, 0.5f, 0.75f};
    for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(g_net->get_input_second_value(i), inputs[i]) << "input " << i;
}

// A step draws on the screen without refreshing it: before the passes the
// energy levels of the step before from the second record on at column 6,
// after them this step's levels at column 27. Cells are 10 columns apart, so
// the next cell covers a cell's eleventh character.
TEST_F(ControlStep, AStepDrawsTheEnergyLevelsInTheirColumns) {
    const test_screen screen(127, 319, 3, 8);
    steps(10);
    controller->setOperatorCommand(SWITCH_B_ON);
    ASSERT_TRUE(step().took_main_path());
    const std::vector<ai::level_pairs> before = controller->energy_level_records;
    ASSERT_GE(before.size(), 2u);
    ASSERT_FALSE(before[1].empty());

    ASSERT_TRUE(step().took_main_path());
    EXPECT_EQ(screen.text_at(15 + 36, 6, 10), cell_text(before[1][0].first, cell_format::level).substr(0, 10));
    EXPECT_EQ(screen.text_at(15 + 36, 16, 10), cell_text(before[1][0].second, cell_format::level).substr(0, 10));
    const std::vector<ai::level_pairs>& after = controller->energy_level_records;
    ASSERT_FALSE(after.at(0).empty());
    EXPECT_EQ(screen.text_at(15, 27, 10), cell_text(after[0][0].first, cell_format::level).substr(0, 10));
}

// After its passes a step draws the calibration cases 1 to 4 in the four
// columns of row block 1 and 5 to 8 in those of block 2. A step without a
// search (prediction mode, no decision due) draws the trace it holds: one
// cell, each case one entry whose first value is the case's number.
TEST_F(ControlStep, AStepDrawsTheCalibrationCasesInTheirPlaces) {
    const test_screen screen(127, 319, 3, 8);
    steps(10);
    ai::cell_trace_record cell;
    for (int c = 0; c <= 8; ++c) {
        ai::delay_trace_record entry;
        entry.step_change = {static_cast<float>(c), 1.0f};
        cell.case_traces.push_back({entry});
    }
    controller->calibration_trace.cell_records = {cell};
    controller->learn_mode = 0;
    controller->decision_due = false;
    controller->steering_value = 0.0f;
    ASSERT_TRUE(step().took_main_path());
    struct Case {
        int number;
        std::int32_t row, col;
    };
    const Case cases[] = {{1, 54, 53}, {2, 54, 103}, {3, 54, 153}, {4, 54, 203},
                          {5, 90, 53}, {6, 90, 103}, {7, 90, 153}, {8, 90, 203}};
    for (const Case& c : cases) {
        EXPECT_EQ(screen.text_at(c.row, c.col, 10), " " + std::to_string(c.number) + ".000000 ") << "case " << c.number;
    }
}

// The redraw after a step shows that step's read-outs: an input's value in
// the block of its row, an output's current value beside it, and the
// pipeline-13 reference (the level) in the label block's second row.
TEST_F(ControlStep, TheScreenDrawnAfterAStepShowsItsReadOuts) {
    const test_screen screen(127, 319, 3, 8);
    steps(10);
    controller->switch_a = 0.25f;
    controller->switch_c = 0.75f;
    controller->setOperatorCommand(FORCE_TURN_RIGHT);
    ASSERT_EQ(step().state, TURN_RIGHT);
    redraw();
    struct Case {
        const char* what;
        std::int32_t row, col;
        const char* shown;
    };
    const Case cases[] = {
        {"input 2 (switch C), row block 2", 4 + 2 * 36, 9, " 0.75      "},
        {"output 0 (right turn), recorded twice", 4, 42, " 0.257     "},
        {"pipeline-13 reference", 4 + 3 * 36 + 2, 141, "-1         "},
    };
    for (const Case& c : cases) EXPECT_EQ(screen.text_at(c.row, c.col, 11), c.shown) << c.what;
    // The data log's line of the step: outputs 0 and 1, and 0 for the
    // third, which this network lacks.
    const std::string log = test_support::read_file("kelvarom_controller.data");
    EXPECT_TRUE(log.ends_with("0.256666\t0\t0\t\r\n")) << log;
}

TEST_F(ControlStep, PressingPredictZeroesTheRegisteredOutputs) {
    controller->learn_mode = 1;
    steps(10);
    const std::int32_t registered = controller->outputs.next_index;
    ASSERT_GT(registered, 0);
    for (std::int32_t i = 0; i < registered; ++i) {
        g_net->set_operant_value(i, 0.75f);
        ASSERT_EQ(g_net->get_operant_prediction(i), 0.75f) << i;
    }
    press(k_predict);
    EXPECT_EQ(step().state, MODE_SWITCHING);
    EXPECT_EQ(controller->learn_mode, 0);
    for (std::int32_t i = 0; i < registered; ++i) EXPECT_EQ(g_net->get_operant_prediction(i), 0.0f) << i;
}

// The simulator's step number passes its largest value and wraps: the steps
// count on.
TEST_F(ControlStep, StepsCountOnAcrossAWrappingStepNumber) {
    first_step_number = std::numeric_limits<std::int32_t>::max() - 4;
    for (int i = 0; i < 12; ++i) {
        const step_record record = step();
        ASSERT_FALSE(record.texts.empty());
        EXPECT_EQ(record.texts[0], "--> step nr: " + std::to_string(i));
        EXPECT_EQ(record.took_main_path(), i >= 10) << "step " << i;
    }
    EXPECT_EQ(g_relative_step, 11);
}

}  // namespace
