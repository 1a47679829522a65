// The step histories and the write-back of a recorded action.
#include "controller/kelvarom_controller.h"

void KelvaromController_Server_base::push_input_record(const InputRecord& record) {
    input_history.push(record);
}

void KelvaromController_Server_base::push_level_record(float level_value) {
    level_history.push({level_value, 0.0f, 0.0f, 0.0f});
}

void KelvaromController_Server_base::push_action_record(step_history_slot slot) {
    ActionRecord record{};
    record[0] = slot;
    action_history.push(record);
}

// Pushes a record whose first slot holds action_state with weight 1 while the other slots keep
// state 1 and weight 0, then reads the state back from the newest record, so the push has to come
// first.
float KelvaromController_Server_base::record_action(std::int32_t action_state) {
    push_action_record(step_history_slot(action_state));
    return outputs.record_action_activities(action_history.newest()[0].state);
}
