// The evaluation memo checked answer by answer (passes/energy_evaluation_shadow.h)
// where the controller uses it: the decisions that the decision benchmark
// times, with the controller's threshold function, and a whole controller
// run that learns with switch B on, predicts, saves and loads.
#include <cstdint>

#include <gtest/gtest.h>

#include "controller/controller_state.h"
#include "network/operant_energy_search.h"
#include "passes/energy_evaluation_shadow.h"
#include "tests/controller/controller_test_env.h"
#include "tests/support/decision_states.h"

namespace {

using namespace controller_test;

struct shadow_on {
    shadow_on() { ai::set_evaluation_shadow(true); }
    ~shadow_on() { ai::set_evaluation_shadow(false); }
};

TEST(EvaluationShadow, FindsNoDifferenceInTheBenchmarksDecisions) {
    test_support::saved_decisions states(1000);
    const shadow_on shadow;
    for (int d = 0; d < 3; ++d) {
        SCOPED_TRACE(d);
        ASSERT_TRUE(states.prepare(d)) << states.net().load_failure().text();
        ai::set_evaluation_shadow(true);
        ai::calibration_trace trace;
        ai::operant_energy_search(&states.net()).run(&trace, &KelvaromController_Server::thresholdOutput);
        const ai::evaluation_shadow_results report = ai::evaluation_shadow_report();
        // All but the nine evaluations of the report, which run in full.
        const auto& counts = states.net().evaluation_memo().statistics();
        EXPECT_EQ(report.compared, counts.energy_hits + counts.prediction_hits + counts.full - 9);
        EXPECT_GT(report.compared, 16000);
        EXPECT_EQ(report.differences, 0) << report.first_difference;
    }
}

using ShadowedRun = SteppingTest;

TEST_F(ShadowedRun, LearningPredictionSaveAndLoadFindNoDifference) {
    const shadow_on shadow;
    auto command_then_step = [this](std::int32_t command) {
        controller->setOperatorCommand(static_cast<std::uint32_t>(command));
        step();
    };
    // A display state holds until the screen was drawn, as the key thread
    // would.
    auto press_then_steps = [this](int button, int count) {
        press(button);
        step();
        press(button, 0);
        for (int i = 0; i < count; ++i) {
            std::int32_t x = 0;
            std::int32_t y = 0;
            controller->refreshDisplay(&x, &y);
            step();
        }
    };
    steps(10);
    command_then_step(SWITCH_B_ON);
    // Learning: forced turns both ways, switch A flipped, the level moved.
    const std::int32_t teaching[] = {FORCE_TURN_LEFT, LEVEL_UP, SWITCH_A_ON, FORCE_TURN_RIGHT, LEVEL_DOWN,
                                     SWITCH_A_OFF,    FORCE_STRAIGHT};
    for (const std::int32_t command : teaching) {
        command_then_step(command);
        steps(2);
    }
    const std::int64_t learnt = ai::evaluation_shadow_report().compared;
    EXPECT_GT(learnt, 0) << "no search ran while learning";

    press_then_steps(k_save, 12);
    press_then_steps(k_predict, 14);
    const std::int64_t predicted = ai::evaluation_shadow_report().compared;
    EXPECT_GT(predicted, learnt) << "no search ran while predicting";

    press_then_steps(k_load, 1);
    EXPECT_EQ(controller->state, NET_LOADED);
    steps(11);
    press_then_steps(k_learn, 14);

    const ai::evaluation_shadow_results report = ai::evaluation_shadow_report();
    EXPECT_GT(report.compared, predicted) << "no search ran after the load";
    EXPECT_EQ(report.differences, 0) << report.first_difference;
}

}  // namespace
