// The step histories and the write-back of a recorded action.
#include "controller/kelvarom_controller.h"

template <class L>
void KelvaromController_Server_base<L>::push_input_record(const InputRecord& record) {
    input_history.push(record);
}

template <class L>
void KelvaromController_Server_base<L>::push_level_record(float level_value) {
    level_history.push({level_value, 0.0f, 0.0f, 0.0f});
}

template <class L>
void KelvaromController_Server_base<L>::push_action_record(step_history_slot slot) {
    ActionRecord record{};
    record[0] = slot;
    action_history.push(record);
}

template <class L>
float KelvaromController_Server_base<L>::record_action(std::int32_t action_state) {
    push_action_record(step_history_slot(action_state));
    return outputs.record_action_activities(action_history.newest()[0].state);
}

using controller_base = KelvaromController_Server_base<operant_value_list>;
template void controller_base::push_input_record(const InputRecord&);
template void controller_base::push_level_record(float);
template void controller_base::push_action_record(step_history_slot);
template float controller_base::record_action(std::int32_t);
