// The state-output registry and the write-back of recorded actions, on the
// network a controller builds when there is no network file.
#include <bit>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "containers/approx.h"
#include "controller/controller_globals.h"
#include "network/network.h"
#include "tests/controller/controller_test_env.h"

namespace {

using controller_test::ControllerTest;

// The per-step growth of an activity: the estimate of 1/300, not 1/300.
const float k_step = ai::approx_reciprocal(300.0f);

// Each test begins after a restart, with the three movement states registered and their activities
// at 0.0. What a test records therefore starts from known values.
class StateOutputs : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        controller->restart();
    }

    // Reads the network by output index, past the registry, so a test can compare what was driven
    // with what the registry says.
    float output(std::int32_t index) { return g_net->get_operant_prediction(index); }
    // at() throws for a state without an entry instead of adding one, so looking at an activity
    // cannot change the registry under test.
    float activity(std::int32_t state) { return controller->outputs.entries.at(state).activity; }
};

TEST_F(StateOutputs, ANewControllerOwnsOutputsZeroToTwoAndPauseAndStopComeNext) {
    StateOutputMap& map = controller->outputs;
    EXPECT_EQ(map.net, g_net);
    // With false as its second argument the lookup only searches: an unknown state gives -1 and
    // next_index stays as it is, as the end of this test shows.
    EXPECT_EQ(map.state_output_index(TURN_LEFT, false), 0);
    EXPECT_EQ(map.state_output_index(STRAIGHT, false), 1);
    EXPECT_EQ(map.state_output_index(TURN_RIGHT, false), 2);
    EXPECT_EQ(map.next_index, 3);
    // TURN_RIGHT's output lies beyond the network's two: it reads back the
    // 0.0 its registration wrote.
    EXPECT_EQ(map.prediction_for_state(TURN_RIGHT), 0.0f);
    // A NaN equals nothing, itself included, so the exact pattern can be checked only through its
    // bits.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(map.prediction_for_state(STOP)), 0x7FFFFFFFu);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(map.prediction_for_state(WAIT_FOR_START)), 0x7FFFFFFFu);

    // Recording an action registers its state on first use and takes the next free index: PAUSE
    // gets 3, STOP gets 4, and next_index ends at 5. STOP's prediction thereby turns from NaN into
    // 0.0.
    EXPECT_EQ(controller->record_action(PAUSE), 0.0f);
    EXPECT_EQ(map.state_output_index(PAUSE, false), 3);
    EXPECT_EQ(controller->record_action(STOP), 0.0f);
    EXPECT_EQ(map.state_output_index(STOP, false), 4);
    EXPECT_EQ(map.next_index, 5);
    EXPECT_EQ(map.prediction_for_state(STOP), 0.0f);
    EXPECT_TRUE(std::isnan(map.prediction_for_state(WAIT_FOR_START)));
    EXPECT_EQ(map.state_output_index(WAIT_FOR_START, false), -1);
    EXPECT_EQ(map.next_index, 5);
}

TEST_F(StateOutputs, ATurnDrivesItsOutputWithTheGrowingActivity) {
    // Right turn from rest: output 0 gets 0.25 + t, output 1 nothing.
    const float t1 = 0.0f + k_step;
    // The comparisons are exact, so the expected value is built in float from the same k_step.
    // Written with 1/300 it could differ in the last bits.
    EXPECT_EQ(controller->record_action(TURN_RIGHT), t1 + 0.25f);
    EXPECT_EQ(activity(TURN_RIGHT), t1);
    EXPECT_EQ(activity(TURN_LEFT), 0.0f);
    EXPECT_EQ(activity(STRAIGHT), 0.0f);
    EXPECT_EQ(output(0), t1 + 0.25f);
    EXPECT_EQ(output(1), 0.0f);
    // A check that does not lean on k_step: 0.25 + 1/300 is about 0.2533.
    EXPECT_NEAR(output(0), 0.2533f, 0.0001f);

    const float t2 = t1 + k_step;
    EXPECT_EQ(controller->record_action(TURN_RIGHT), t2 + 0.25f);
    EXPECT_EQ(activity(TURN_RIGHT), t2);

    // A left turn: output 1 gets 0.25 + t; the right turn's activity decays
    // by the same t.
    const float t3 = 0.0f + k_step;
    // The returned command carries the direction in its sign, left being negative, whereas the
    // output that is driven holds the positive amount.
    EXPECT_EQ(controller->record_action(TURN_LEFT), -t3 - 0.25f);
    EXPECT_EQ(activity(TURN_LEFT), t3);
    EXPECT_EQ(activity(TURN_RIGHT), t2 - t3);
    EXPECT_EQ(output(0), 0.0f);
    EXPECT_EQ(output(1), t3 + 0.25f);

    // STRAIGHT commands exactly 0.0 on both and decays both turns.
    EXPECT_EQ(controller->record_action(STRAIGHT), 0.0f);
    EXPECT_EQ(activity(STRAIGHT), k_step);
    EXPECT_EQ(activity(TURN_LEFT), 0.0f);
    // Two steps of growth less two of decay leave 0.0; the lower bound keeps an activity from
    // going negative.
    EXPECT_EQ(activity(TURN_RIGHT), std::max(t2 - t3 - k_step, 0.0f));
    EXPECT_EQ(output(0), 0.0f);
    EXPECT_EQ(output(1), 0.0f);

    const ActionRecord& newest = controller->action_history.newest();
    EXPECT_EQ(newest[0].state, STRAIGHT);
    EXPECT_EQ(newest[0].weight, 1.0f);
}

TEST_F(StateOutputs, ALongTurnHoldsItsActivityAtThreeQuartersAndItsCommandAtOne) {
    float result = 0.0f;
    // At 1/300 a step the activity needs about 225 steps to reach 0.75, so 300 steps run well into
    // the limit. With the fixed 0.25 added, the command is then 1.0, negative for a left turn.
    for (int i = 0; i < 300; ++i) result = controller->record_action(TURN_LEFT);
    EXPECT_EQ(activity(TURN_LEFT), 0.75f);
    EXPECT_EQ(result, -1.0f);
    EXPECT_EQ(output(1), 1.0f);
    // The next right turn starts from its own activity, 0.0.
    EXPECT_EQ(controller->record_action(TURN_RIGHT), k_step + 0.25f);
    EXPECT_EQ(activity(TURN_LEFT), 0.75f - k_step);
}

TEST_F(StateOutputs, ClearingAndResettingLeaveOtherStatesAlone) {
    controller->record_action(PAUSE);
    // PAUSE has to be recorded first, because setting an activity has no effect on a state without
    // an entry.
    controller->outputs.set_state_activity(PAUSE, 0.5f);
    controller->record_action(TURN_RIGHT);
    controller->outputs.clear_state_activities();
    EXPECT_EQ(activity(TURN_LEFT), 0.0f);
    EXPECT_EQ(activity(STRAIGHT), 0.0f);
    EXPECT_EQ(activity(TURN_RIGHT), 0.0f);
    EXPECT_EQ(activity(PAUSE), 0.5f);
    // set_state_activity makes no entry.
    controller->outputs.set_state_activity(WAIT_FOR_START, 0.5f);
    EXPECT_EQ(controller->outputs.entries.count(WAIT_FOR_START), 0u);

    // Clearing the activities has not touched the network: output 0 still holds the right turn's
    // value. Only the reset below brings the outputs to 0.0, and it covers indices 0 to 3, as
    // PAUSE has taken 3.
    EXPECT_GT(output(0), 0.25f);
    controller->outputs.reset_registered_operants();
    for (std::int32_t index = 0; index < controller->outputs.next_index; ++index) {
        EXPECT_EQ(output(index), 0.0f) << index;
    }
}

TEST_F(StateOutputs, TheSteeringCandidateIsTheStrongerTurn) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float right, left, steering;
    };
    // The right turn wins only when it is strictly greater. A tie therefore goes to the left, 0.3
    // against 0.3 giving -0.3, and so does a NaN on the right, since every comparison with it is
    // false.
    const Case cases[] = {
        {0.4f, 0.1f, 0.4f}, {0.1f, 0.4f, -0.4f}, {0.3f, 0.3f, -0.3f}, {0.0f, 0.0f, -0.0f}, {nan, 0.2f, -0.2f},
    };
    for (const Case& c : cases) {
        g_net->set_operant_value(0, c.right);
        g_net->set_operant_value(1, c.left);
        const float got = controller->outputs.steering_candidate();
        // Compared by bits because two zeros must give -0.0, which == would not tell from 0.0.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(got), std::bit_cast<std::uint32_t>(c.steering))
            << c.right << " right, " << c.left << " left";
    }
    g_net->set_operant_value(0, 0.2f);
    // A NaN on the left is chosen for the same reason. Its bits are left open, so only its being a
    // NaN is checked.
    g_net->set_operant_value(1, nan);
    EXPECT_TRUE(std::isnan(controller->outputs.steering_candidate()));
}

// The read-outs by state reach the network only through a state's entry: a
// state without one reads two NaN halves and gets no entry from reading.
TEST_F(StateOutputs, PairReadOutsByStateFollowTheEntryOrGiveNaN) {
    StateOutputMap& map = controller->outputs;
    // Gives output 1 a value that output 2 does not have; otherwise the check that two states read
    // different pairs would prove nothing.
    controller->record_action(TURN_LEFT);
    // Compares bits so that two pairs of NaN halves can count as equal.
    const auto same_bits = [](ai::cell_value a, ai::cell_value b) {
        return std::bit_cast<std::uint32_t>(a.weighted_sum) == std::bit_cast<std::uint32_t>(b.weighted_sum) &&
               std::bit_cast<std::uint32_t>(a.weight) == std::bit_cast<std::uint32_t>(b.weight);
    };
    for (const std::int32_t state : {TURN_LEFT, STRAIGHT, TURN_RIGHT}) {
        const std::int32_t index = map.state_output_index(state, false);
        EXPECT_TRUE(same_bits(map.prediction_pair_for_state(state), g_net->get_operant_prediction_pair(index)))
            << state;
        EXPECT_TRUE(same_bits(map.discrepancy_for_state(state), g_net->get_operant_discrepancy(index))) << state;
    }
    // A left turn drives output 1, which STRAIGHT owns.
    EXPECT_FALSE(same_bits(map.prediction_pair_for_state(STRAIGHT), map.prediction_pair_for_state(TURN_RIGHT)));

    const ai::cell_value nan_pair{std::bit_cast<float>(0x7FFFFFFFu), std::bit_cast<float>(0x7FFFFFFFu)};
    EXPECT_TRUE(same_bits(map.prediction_pair_for_state(WAIT_FOR_START), nan_pair));
    EXPECT_TRUE(same_bits(map.discrepancy_for_state(WAIT_FOR_START), nan_pair));
    EXPECT_EQ(map.state_output_index(WAIT_FOR_START, false), -1);
}

}  // namespace
