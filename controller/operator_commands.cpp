// The operator's commands, the test-series log line that records the
// switches and the level each working step, and the threshold function of
// the energy search.
#include <boost/bind/bind.hpp>

#include "controller/controller_globals.h"
#include "controller/kelvarom_controller.h"

namespace {

// A candidate output value at or below this means STRAIGHT.
constexpr float k_turn_threshold = 0.25f;
constexpr int k_right_turn_output = 0;
constexpr int k_left_turn_output = 1;

}  // namespace

// Both flags are only set here, not cleared, so the caller passes them in as false. A forced
// command writes the driving state directly, and *forced lets the caller know it did. A command
// with no case changes nothing.
void KelvaromController_Server_base::execute_operator_command(std::int32_t command, bool* forced, bool* raised) {
    switch (command) {
    case SWITCH_A_OFF: switch_a = 0.0f; break;
    case SWITCH_A_ON: switch_a = 1.0f; break;
    case SWITCH_B_OFF: switch_b = 0.0f; break;
    case SWITCH_C_ON: switch_c = 1.0f; break;
    case LEVEL_DOWN: level = level - g_level_step; break;
    case SWITCH_B_ON: switch_b = 1.0f; break;
    case LEVEL_UP:
        level = level + g_level_step;
        *raised = true;
        break;
    case FORCE_TURN_LEFT:
        state = TURN_LEFT;
        *forced = true;
        break;
    case FORCE_STRAIGHT:
        state = STRAIGHT;
        *forced = true;
        break;
    case FORCE_TURN_RIGHT:
        state = TURN_RIGHT;
        *forced = true;
        break;
    case SWITCH_C_OFF: switch_c = 0.0f; break;
    default: break;
    }
}

void KelvaromController_Server_base::write_test_series_line(const InputRecord& record, bool raised) {
    std::ostream& line = test_series_log;
    for (const float value : record) line << value << '\t';
    // std::endl also flushes, so a step's line does not wait in the stream's buffer for later
    // ones.
    line << pipeline13_value << '\t' << level << '\t' << (raised ? 1 : 0) << '\t' << turning_time_right << '\t'
         << turning_time_left << '\t' << std::endl;
}

float KelvaromController_Server_base::thresholdOutput(float value, int index) {
    const bool turns = (index == k_right_turn_output || index == k_left_turn_output) && value > k_turn_threshold;
    return turns ? value : 0.0f;
}

boost::function<float(float, std::int32_t)> KelvaromController_Server_base::threshold() const {
    using namespace boost::placeholders;
    // The bound function is static, so the filter holds no pointer to this controller.
    return boost::bind(&KelvaromController_Server_base::thresholdOutput, _1, _2);
}
