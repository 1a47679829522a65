// The control step: the simulator's step number and buttons, the display
// states, the working part with the network's phase and the driving state
// machine, and the end part that drives the four wheels.
//
// The network phase (from the pipeline-13 values to the end-of-step reset)
// runs under the network lock, so that the key thread's read-outs never see
// a half-made step; the buttons' load and save run before it, outside it,
// since the load takes "net_exist_semaphore" first.
#include <algorithm>
#include <exception>
#include <iterator>
#include <string>

#include "controller/console_window.h"
#include "controller/controller_globals.h"
#include "controller/kelvarom_controller.h"
#include "controller/simulator_protocol.h"
#include "controller/status_text.h"
#include "controller/step_drawings.h"
#include "containers/settings.h"
#include "network/network.h"
#include "platform/thread.h"
#include "runtime/my_flexi_semaphore.h"
#include "server/process_state.h"
#include "server/server_log.h"

namespace {

// The order of k_button_paths and g_button_states.
enum button : int { EXIT_BUTTON, LOAD_BUTTON, SAVE_BUTTON, PREDICT_BUTTON, LEARN_BUTTON };

// The simulator's first steps only feed the pipeline-13 values.
constexpr std::int32_t k_wait_steps = 10;
constexpr std::int32_t k_pause_steps = 15;
// Steps a display state lasts at least.
constexpr std::int32_t k_display_steps = 10;
// A steering value beyond this turns.
constexpr float k_steering_threshold = 0.25f;
// A running turn is held at this steering value, and ends once its recorded
// command reaches it.
constexpr float k_turn_hold = 0.28f;
// Turning time per step: 1/300 in single precision, times this, in double.
constexpr double k_turning_time_factor = 33.333332008785725;
constexpr float k_speed_factor = 1.15f;
// The wheel velocities as the robot has always been sent them.
constexpr double k_turn_outer_wheel = 114.99999761581421;
constexpr double k_turn_inner_wheel = 1.9999999552965164;
constexpr double k_straight_wheel = 75.0;
constexpr std::uint32_t k_step_pause_ms = 25;

bool is_display_state(std::int32_t state) {
    return state == MODE_SWITCHING || state == NET_LOADED || state == NET_SAVED;
}

float add_turning_time(float time) {
    const float per_step = 1.0f / g_time_scale;
    return static_cast<float>(static_cast<double>(time) + static_cast<double>(per_step) * k_turning_time_factor);
}

// The simulator's numbers are its own: a difference that does not fit wraps
// instead of overflowing.
std::int32_t steps_since(std::int32_t first, std::int32_t now) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(now) - static_cast<std::uint32_t>(first));
}

void report_network_failure(const report_text& text) {
    g_server_log << text << std::endl;
    report_on_console(text);
}

}  // namespace

void KelvaromController_Server_base::step() {
    start_step();
    if (!read_buttons() && !holds_display_state()) working_part();
    end_part();
}

void KelvaromController_Server_base::start_step() {
    const std::int32_t number = sim_get_step();
    if (g_first_sim_step == -1) {
        g_first_sim_step = number;
        g_relative_step = 0;
    } else {
        g_relative_step = steps_since(g_first_sim_step, number);
    }
    step_complete = false;
    sim_print_text(format_text("--> step nr: %d", g_relative_step.load()));
    sim_set_flag_on();
}

bool KelvaromController_Server_base::read_buttons() {
    std::uint8_t previous[5];
    std::copy(std::begin(g_button_states), std::end(g_button_states), previous);
    for (int k = EXIT_BUTTON; k <= LEARN_BUTTON; ++k) {
        const std::uint32_t id = sim_query_path(k_button_paths[k]);
        sim_read_value(id, &g_button_states[k]);
        const bool down = g_button_states[k] != 0;
        if (k == EXIT_BUTTON) {
            if (down) g_shutdown_requested = 1;
            continue;
        }
        if (!down || previous[k] != 0) continue;
        switch (k) {
        case LOAD_BUTTON: load_button(); return true;
        case SAVE_BUTTON: save_button(); return true;
        case PREDICT_BUTTON:
            if (learn_mode == 0) break;
            learn_mode = 0;
            show_display_state(MODE_SWITCHING);
            {
                myFlexiLock network;
                outputs.reset_registered_operants();
            }
            return true;
        case LEARN_BUTTON:
            if (learn_mode == 1) break;
            learn_mode = 1;
            show_display_state(MODE_SWITCHING);
            return true;
        }
    }
    return false;
}

void KelvaromController_Server_base::show_display_state(std::int32_t display_state) {
    saved_state = state;
    state = display_state;
    countdown = k_display_steps;
    redraw = true;
}

void KelvaromController_Server_base::load_button() {
    if (g_net == nullptr) {
        report_network_failure("no network to load into");
        return;
    }
    // "server.log" has the failure from the network's own file log.
    if (!reload_net()) {
        report_on_console("network not loaded from \"" + outside(g_net->net_file_name()) +
                          "\": " + g_net->load_failure() + "; the network in memory is kept");
        return;
    }
    show_display_state(NET_LOADED);
}

void KelvaromController_Server_base::save_button() {
    if (g_net == nullptr) {
        report_network_failure("no network to save");
        return;
    }
    const std::string name = g_net->net_file_name();
    bool saved = false;
    try {
        // The save only reads the lists; the lock keeps a redraw's read-out
        // from interleaving with it.
        myFlexiLock network;
        saved = g_net->save_to_file(nullptr);
    } catch (const std::exception& failure) {
        report_network_failure("network not saved to \"" + outside(name) + "\": " + outside(failure.what()));
        return;
    }
    // "server.log" has the failure from the network's own file log.
    if (!saved) {
        report_on_console("network not saved to \"" + outside(name) + "\": " + g_net->save_failure());
        return;
    }
    show_display_state(NET_SAVED);
}

bool KelvaromController_Server_base::holds_display_state() {
    if (!is_display_state(state)) return false;
    // The state stays until the console has shown it.
    if (countdown > 0 || redraw) {
        --countdown;
        return true;
    }
    state = saved_state;
    return false;
}

void KelvaromController_Server_base::working_part() {
    sim_set_flag_off();
    sim_set_flag_on();
    InputRecord record{};
    bool forced = false;
    bool raised = false;
    if (pending_command != NO_COMMAND) {
        execute_operator_command(pending_command, &forced, &raised);
        pending_command = NO_COMMAND;
    }
    if (level > max_level) {
        raised = true;
        max_level = level;
        g_beep_requested = 1;
    }
    record[0] = switch_a;
    record[1] = switch_b;
    record[2] = switch_c;
    if (state == TURN_RIGHT) turning_time_right = add_turning_time(turning_time_right);
    if (state == TURN_LEFT) turning_time_left = add_turning_time(turning_time_left);
    write_test_series_line(record, raised);

    myFlexiLock network;
    if (g_net == nullptr) {
        // No network could be made: nothing to feed, the motors stay off.
        state = WAIT_FOR_START;
        return;
    }
    ai::operant_kelvar1_with_echolines_ct& net = *g_net;
    net.set_pipeline13_value(ai::cell_value{pipeline13_value, 1.0f});
    push_level_record(level);
    net.set_pipeline13_reference(ai::cell_value{level_history.newest()[0], 1.0f}, ai::cell_value{0.0f, 0.0f});

    if (g_relative_step < k_wait_steps) {
        state = WAIT_FOR_START;
    } else if (state == PAUSE) {
        if (pause_counter == -1) pause_counter = k_pause_steps;
        --pause_counter;
        if (pause_counter == 0) {
            pause_counter = -1;
            state = STOP;
        }
        record_action(state);
        collect_step_readouts();
        redraw = true;
        // A pause step keeps the step's values: no end-of-step reset.
        return;
    } else {
        main_path(net, record, forced);
    }
    collect_step_readouts();
    redraw = true;
    net.end_step_reset();
}

void KelvaromController_Server_base::main_path(ai::operant_kelvar1_with_echolines_ct& net,
                                                  const InputRecord& record, bool forced) {
    push_input_record(record);
    net.set_inputs_n<8>(input_history.newest().data());
    net.net_step_cells();
    draw_calibration_case(calibration_trace, 0, 0, 0);
    draw_energy_levels(energy_level_records, true);

    if (learn_mode == 1 || forced) {
        if (decision_due) net.learn_pass();
        net.step_pipelines();
        if (forced) {
            decision_due = true;
            record_action(state);
        } else if (state != PAUSE && decision_due && switch_b != 0.0f) {
            net.net_mode_pass(&calibration_trace, threshold());
        }
    } else {
        net.step_pipelines();
        if (decision_due) net.net_mode_pass(&calibration_trace, threshold());
    }
    net.collect_energy_levels(energy_level_records);

    draw_energy_levels(energy_level_records, false);
    draw_calibration_case(calibration_trace, 0, 1, 0);
    for (std::int32_t c = 1; c <= 8; ++c) draw_calibration_case(calibration_trace, c, (c - 1) % 4, 1 + (c - 1) / 4);
    sim_set_flag_off();
    sim_print_text(format_text("net status predictions:\r\nTURN_LEFT = %f\r\nSTRAIGHT = %f\r\nTURN_RIGHT = %f"
                               "\r\nSTOP = %f\r\nWAIT_FOR_START = %f",
                               static_cast<double>(outputs.prediction_for_state(TURN_LEFT)),
                               static_cast<double>(outputs.prediction_for_state(STRAIGHT)),
                               static_cast<double>(outputs.prediction_for_state(TURN_RIGHT)),
                               static_cast<double>(outputs.prediction_for_state(STOP)),
                               static_cast<double>(outputs.prediction_for_state(WAIT_FOR_START))));

    const float candidate = outputs.steering_candidate();
    if (decision_due) {
        steering_value = candidate;
        decision_due = false;
    }
    if (!forced) {
        // A NaN compares false both ways: STRAIGHT.
        if (steering_value < -k_steering_threshold) {
            state = TURN_LEFT;
        } else if (steering_value > k_steering_threshold) {
            state = TURN_RIGHT;
        } else {
            state = STRAIGHT;
        }
    }
    const float command = record_action(state);
    switch (state) {
    case TURN_LEFT:
        steering_value = -k_turn_hold;
        if (command <= -k_turn_hold) decision_due = true;
        break;
    case TURN_RIGHT:
        steering_value = k_turn_hold;
        if (command >= k_turn_hold) decision_due = true;
        break;
    case STRAIGHT:
        if (command == 0.0f) decision_due = true;
        break;
    default: break;
    }
    if (decision_due) {
        outputs.clear_state_activities();
        state = state == STRAIGHT ? STOP : PAUSE;
    }
}

void KelvaromController_Server_base::end_part() {
    sim_set_flag_off();
    sim_print_text(format_text("turn_counter, turn_recovery_counter: %d : %d", turn_counter, turn_recovery_counter));
    std::uint32_t handles[4];
    for (int wheel = 0; wheel < 4; ++wheel) handles[wheel] = sim_get_handle(k_motor_paths[wheel]);
    speed_factor = k_speed_factor;
    double velocities[4] = {0.0, 0.0, 0.0, 0.0};
    const char* action = "MOTORS OFF";
    switch (state) {
    case TURN_RIGHT: {
        const double fast = static_cast<double>(speed_factor * 100.0f);
        velocities[0] = k_turn_outer_wheel;
        velocities[1] = fast;
        velocities[2] = k_turn_inner_wheel;
        velocities[3] = k_turn_inner_wheel;
        ++turn_recovery_counter;
        action = "TURN_RIGHT";
        break;
    }
    case TURN_LEFT: {
        const double fast = static_cast<double>(speed_factor * -100.0f);
        velocities[0] = -k_turn_inner_wheel;
        velocities[1] = -k_turn_inner_wheel;
        velocities[2] = fast;
        velocities[3] = fast;
        --turn_recovery_counter;
        action = "TURN_LEFT";
        break;
    }
    case STRAIGHT:
        velocities[0] = k_straight_wheel;
        velocities[1] = k_straight_wheel;
        velocities[2] = -k_straight_wheel;
        velocities[3] = -k_straight_wheel;
        action = "STRAIGHT";
        break;
    default: break;
    }
    for (int wheel = 0; wheel < 4; ++wheel) sim_set_value(handles[wheel], velocities[wheel]);
    sim_print_text(action);
    sim_print_text("");
    step_complete = true;
    platform::sleep_ms(k_step_pause_ms);
}
