/*
 * Ties driving states to operant outputs of the network and to activities that rise with repeated
 * action and fall when another driving state acts. register_state_outputs comes first, since it
 * supplies the network used here. After an action, record_action_activities updates the activities
 * and writes a signed command to outputs 0 and 1; steering_candidate reads their predictions back
 * as one signed value.
 */
#include "controller/state_outputs.h"

#include <bit>

#include "containers/approx.h"
#include "containers/scalar_helpers.h"
#include "containers/settings.h"
#include "controller/controller_globals.h"
#include "controller/controller_state.h"
#include "network/network.h"

namespace {

constexpr float k_activity_limit = 0.75f;
// A command's distance from zero before the activity adds to it.
constexpr float k_command_offset = 0.25f;
// What a read-out by state gives for a state without an output.
constexpr float k_no_entry = std::bit_cast<float>(0x7FFFFFFFu);

}  // namespace

// A state keeps the index it was first given. Only a new entry has its output set to 0.
std::int32_t StateOutputMap::state_output_index(std::int32_t state, bool create) {
    if (const auto found = entries.find(state); found != entries.end()) return found->second.output_index;
    if (!create) return -1;
    const std::int32_t index = next_index;
    entries.emplace(state, StateOutputEntry{index, 0.0f});
    net->set_operant_value(index, 0.0f);
    ++next_index;
    return index;
}

void StateOutputMap::register_states(std::initializer_list<std::int32_t> states) {
    for (const std::int32_t state : states) state_output_index(state, true);
}

void StateOutputMap::register_state_outputs() {
    net = g_net;
    register_states({TURN_LEFT, STRAIGHT, TURN_RIGHT});
}

// Reading an unknown state also enters it with activity 0 and uses up an index, without writing to
// the network.
float StateOutputMap::state_activity(std::int32_t state) {
    const auto [entry, added] = entries.try_emplace(state, StateOutputEntry{next_index, 0.0f});
    if (added) ++next_index;
    return entry->second.activity;
}

void StateOutputMap::set_state_activity(std::int32_t state, float value) {
    if (const auto found = entries.find(state); found != entries.end()) found->second.activity = value;
}

void StateOutputMap::clear_state_activities() {
    for (const std::int32_t state : {TURN_LEFT, STRAIGHT, TURN_RIGHT}) set_state_activity(state, 0.0f);
}

// Relies on the indices running without gaps below next_index; the activities stay as they are.
void StateOutputMap::reset_registered_operants() {
    for (std::int32_t index = 0; index < next_index; ++index) net->set_operant_value(index, 0.0f);
}

// If the reciprocal comes to 0.1 and left stands at 0.3, TURN_LEFT gives t = 0.4: left becomes
// 0.4, a straight of 0.5 falls to 0.1, and the command is -0.65. The limit caps the stored
// activity, not t.
float StateOutputMap::record_action_activities(std::int32_t s) {
    const float t = state_activity(s) + ai::approx_reciprocal(g_time_scale);
    float left = state_activity(TURN_LEFT);
    float straight = state_activity(STRAIGHT);
    float right = state_activity(TURN_RIGHT);
    const auto decay = [t](float activity) { return ai::float_max(activity - t, 0.0f); };
    const float held = ai::float_min(t, k_activity_limit);
    switch (s) {
    case TURN_LEFT:
        left = held;
        straight = decay(straight);
        right = decay(right);
        break;
    case STRAIGHT:
        straight = held;
        left = decay(left);
        right = decay(right);
        break;
    case TURN_RIGHT:
        right = held;
        left = decay(left);
        straight = decay(straight);
        break;
    default:
        break;
    }
    set_state_activity(TURN_LEFT, left);
    set_state_activity(STRAIGHT, straight);
    set_state_activity(TURN_RIGHT, right);

    float command = 0.0f;
    if (s == TURN_LEFT) command = ai::float_max(-t - k_command_offset, -1.0f);
    if (s == TURN_RIGHT) command = ai::float_min(t + k_command_offset, 1.0f);
    write_operant_command(command);
    net->re_encode_cells();
    return command;
}

// Splits the sign over two outputs: 0.65 sets output 0 to 0.65 and clears output 1, -0.65 does the
// reverse.
void StateOutputMap::write_operant_command(float x) {
    if (x > 0.0f) {
        net->set_operant_value(0, x);
        net->set_operant_value(1, 0.0f);
    } else {
        net->set_operant_value(0, 0.0f);
        net->set_operant_value(1, -x);
    }
}

// An unknown state is not entered and gives a NaN, which == cannot detect.
float StateOutputMap::prediction_for_state(std::int32_t state) {
    const std::int32_t index = state_output_index(state, false);
    if (index == -1) return k_no_entry;
    return net->get_operant_prediction(index);
}

ai::cell_value StateOutputMap::prediction_pair_for_state(std::int32_t state) {
    const std::int32_t index = state_output_index(state, false);
    if (index == -1) return {k_no_entry, k_no_entry};
    return net->get_operant_prediction_pair(index);
}

ai::cell_value StateOutputMap::discrepancy_for_state(std::int32_t state) {
    const std::int32_t index = state_output_index(state, false);
    if (index == -1) return {k_no_entry, k_no_entry};
    return net->get_operant_discrepancy(index);
}

// The larger prediction wins: 0.3 and 0.5 give -0.5. A tie goes to output 1, so 0.4 and 0.4 give
// -0.4.
float StateOutputMap::steering_candidate() {
    const float p0 = net->get_operant_prediction(0);
    const float p1 = net->get_operant_prediction(1);
    return p0 > p1 ? p0 : -p1;
}
