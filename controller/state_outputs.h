// StateOutputMap: which operant output of the network belongs to which
// controller state, with each state's activity; and the write-back of a
// recorded action into the two operant outputs.
//
// Entries are never removed and next_index only grows, regardless of how many
// outputs the network has: on a fresh network (two outputs) TURN_RIGHT owns
// index 2, and PAUSE and STOP later get 3 and 4. Such indices address slots
// beyond the output list's count, which the network reads and writes without
// touching anything outside its storage. `net` must be the live g_net
// whenever an operation writes or reads an output; the step's thread alone
// uses the map.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>

#include "containers/cell_value.h"

namespace ai {
class operant_kelvar1_with_echolines_ct;
}

struct StateOutputEntry {
    std::int32_t output_index = 0;
    float activity = 0.0f;
};

class StateOutputMap {
public:
    // The output index of a state; without an entry, -1, or with `create` a
    // new entry whose output is commanded to 0.0.
    std::int32_t state_output_index(std::int32_t state, bool create);
    void register_states(std::initializer_list<std::int32_t> states);
    // net := g_net, then TURN_LEFT, STRAIGHT and TURN_RIGHT in that order.
    void register_state_outputs();
    // A state without an entry gets one (no output is written) and gives 0.0.
    float state_activity(std::int32_t state);
    // Only for a state with an entry.
    void set_state_activity(std::int32_t state, float value);
    // Activity 0.0 for the driving states that have entries.
    void clear_state_activities();
    // Commands 0.0 on every index handed out so far.
    void reset_registered_operants();
    // Updates the three driving states' activities for action state s,
    // commands the outputs and re-encodes the cells; returns the command:
    // about -(0.25 + t) for a left turn, 0.25 + t for a right turn (t the
    // state's growing activity), 0.0 for anything else.
    float record_action_activities(std::int32_t s);
    // The prediction of the state's output; NaN (bits 0x7FFFFFFF) for a state
    // without an entry.
    float prediction_for_state(std::int32_t state);
    // The prediction pair and the discrepancy pair of the state's output; both
    // halves NaN for a state without an entry.
    ai::cell_value prediction_pair_for_state(std::int32_t state);
    ai::cell_value discrepancy_for_state(std::int32_t state);
    // Output 0's prediction when it exceeds output 1's, else minus output 1's.
    float steering_candidate();

    ai::operant_kelvar1_with_echolines_ct* net = nullptr;
    std::map<std::int32_t, StateOutputEntry> entries;
    std::int32_t next_index = 0;

private:
    // A right turn drives output 0, a left turn output 1, with |x|.
    void write_operant_command(float x);
};
