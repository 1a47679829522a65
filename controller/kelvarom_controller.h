// The robot controller: the one concrete Controller_Server, through which the
// command server drives the robot. It creates, loads and destroys the
// process's network g_net, sends its requests to the simulator over the
// socket the server hands it, keeps the operator's switches and level, the
// state-output registry and the step histories, and writes the test-series
// log.
//
// What a caller must guarantee:
// - At most one controller exists at a time. "net_exist_semaphore" and
//   "step_completion_semaphore" exist before one is made
//   (start_controller_threads, or the test).
// - Every call but has_network and refreshDisplay comes from a server
//   thread that holds "execSemaphore"; those two come from the key thread
//   under "net_exist_semaphore", refreshDisplay only while a network exists. The
//   requests run only on the step's thread, with `socket` set.
// - restart runs once, right after construction, before any step.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include <boost/function.hpp>

#include "containers/cell_value.h"
#include "containers/segmented_list.h"
#include "controller/controller_state.h"
#include "controller/state_outputs.h"
#include "controller/step_histories.h"
#include "net/chart_records.h"
#include "net/view_records.h"
#include "passes/calibration_trace.h"
#include "runtime/my_log.h"
#include "runtime/report_text.h"
#include "server/controller_server.h"
#include "server/message.h"

// The list type of the operant-value copies: the network's ai::value_list.
using operant_value_list = linked_list::segmented_linked_list_customsize<ai::cell_value>;
// A 5 x 15 image of three-byte pixels.
using camera_rows = std::vector<std::vector<std::array<std::uint8_t, 3>>>;

class KelvaromController_Server_base : public Controller_Server {
public:
    // Opens the test-series log "testseries <date> - <time>.txt" for
    // appending and the console window (running without a screen when it
    // cannot be opened); creates no network.
    KelvaromController_Server_base();
    // Under "net_exist_semaphore" and the network lock: closes the console
    // window and destroys the network.
    ~KelvaromController_Server_base() override;

    // Whether g_net exists.
    bool has_network() const override;
    // Draws the whole screen when `redraw` asks, the view moved, a resize
    // gave the window another size, or the header drawn last showed a step
    // in process that has ended since. Sets the calling thread's float modes
    // (the network's fpu_setup) at its first call on that thread: its
    // read-outs are network arithmetic.
    void refreshDisplay(std::int32_t* x, std::int32_t* y) override;
    // Destroys an existing network, resets the state machine and the turn
    // counters, creates and loads the network and registers the driving
    // states' outputs.
    void restart() override;
    // One control step: the simulator's step number and buttons, then (unless
    // a button acted or a display state holds) the operator's command, the
    // network's phase under the network lock and the driving decision; last
    // the four wheel velocities and a 25 ms pause. A failed request leaves
    // the step where it failed, sending nothing more.
    void step() override;
    void setOperatorCommand(std::uint32_t command) override;
    void ensureNet(bool lockHeld) override;

    // Under the network lock: creates the network if none exists, loads it
    // from its file or builds 3 inputs, 2 outputs and 1 pipeline-13 element,
    // and takes the operator's level and switches A and B from a loaded one.
    // The load is logged in "server.log"; a file that is there and does not
    // load leaves its report for restart or ensureNet to give, once their
    // locks are let go.
    void create_and_load_net();
    // The load button's load, under "net_exist_semaphore" and then the
    // network lock; g_net exists. A load that succeeds replaces the network
    // and is taken as create_and_load_net takes one; on false nothing has
    // changed, and g_net->load_failure() says why. Logged in "server.log".
    bool reload_net();

    // Requests to the simulator over `socket`. Once a send has ended the
    // connection (the peer gone, or reading nothing: send_message), the
    // requests are no longer sent, and the next data request throws
    // connection_ended, which ends the step without a report. A data request
    // whose reply is missing (the connection ended), of another type than
    // REPLY_VALUE, or shorter than the value it reads throws myException
    // 10054; other socket failures pass through from the framing.
    std::int32_t sim_get_step();
    void sim_print_text(const std::string& text);
    // Both return the previous sim_flag.
    std::uint8_t sim_set_flag_on();
    std::uint8_t sim_set_flag_off();
    std::uint32_t sim_query_path(const std::string& path);
    void sim_read_value(std::uint32_t id, std::uint8_t* out);
    // The object's data: the reply's whole payload (empty when it has none).
    payload_bytes sim_read_data(std::uint32_t id);
    std::uint32_t sim_get_handle(const std::string& path);
    void sim_set_value(std::uint32_t handle, double value);

    // Operator commands: applies one (0 to 10), setting *forced for 7 to 9
    // and *raised for 6.
    void execute_operator_command(std::int32_t command, bool* forced, bool* raised);
    // One line of the test-series log: the record, pipeline13_value, level,
    // raised, the two turning times; every field tab-terminated.
    void write_test_series_line(const InputRecord& record, bool raised);
    // The energy search's filter: a value above 0.25 on output 0 (right) or
    // output 1 (left) passes, anything else is STRAIGHT and gives 0.0.
    // Static so that the search's benchmark and tests filter as the
    // controller does.
    static float thresholdOutput(float value, int index);
    // thresholdOutput as the energy search's value filter.
    boost::function<float(float, std::int32_t)> threshold() const;

    // The network read-outs that the screen shows, and the data-log line;
    // only while a step runs. Takes the network lock, then
    // "step_completion_semaphore".
    void collect_step_readouts();
    // The whole console screen with the view offsets (negative ones become
    // 0); on the key thread, under "net_exist_semaphore".
    void draw_screen(std::int32_t* x, std::int32_t* y);

    // The step histories and the action write-back.
    void push_input_record(const InputRecord& record);
    void push_level_record(float level_value);
    void push_action_record(step_history_slot slot);
    // Records the action, updates the driving states' activities, commands
    // the two operant outputs and re-encodes the cells; returns the command.
    float record_action(std::int32_t action_state);

private:
    // The operator's level and switches A and B from a network just loaded.
    void take_loaded_values(ai::operant_kelvar1_with_echolines_ct& net);
    // Shows start_load_report on the console, if there is one, and drops it.
    // The caller holds neither g_curses_lock nor a lock after it; restart
    // and ensureNet call it once their own locks are let go.
    void report_start_load();

    // What a start's load has to tell the operator; empty: nothing.
    report_text start_load_report;
    // The header last drawn shows a step "in process"; the key thread's own.
    bool header_in_process = false;

    // The stages of step().
    void start_step();
    // True when a button acted: the step goes on to its end part.
    bool read_buttons();
    void load_button();
    void save_button();
    void show_display_state(std::int32_t display_state);
    // True while a display state holds the step.
    bool holds_display_state();
    void working_part();
    void main_path(ai::operant_kelvar1_with_echolines_ct& net, const InputRecord& record, bool forced);
    void end_part();

public:
    std::atomic<std::int32_t> state{0};
    std::int32_t saved_state = 0;
    std::int32_t turn_counter = 0;
    std::int32_t turn_recovery_counter = 0;
    std::atomic<bool> step_complete{true};
    StateOutputMap outputs;
    bool decision_due = true;
    // Steps left of a pause; -1 when none runs. A new controller starts with
    // none; a forced action in a pause leaves the count for the next pause.
    std::int32_t pause_counter = -1;
    // The last decision's steering value, held at the hold value while a
    // turn goes on.
    float steering_value = 0.0f;
    operant_value_list operant_values;
    operant_value_list logged_operant_values;
    ai::calibration_trace calibration_trace;
    std::vector<ai::operant_view_record> operant_view_records;
    std::vector<ai::input_view_record> input_view_records;
    std::vector<ai::level_pairs> energy_level_records;
    std::vector<ai::winner_lanes> pipeline3_histories;
    std::vector<ai::winner_lanes> pipeline1_histories;
    std::atomic<bool> redraw{true};
    std::atomic<std::int32_t> learn_mode{1};
    std::int32_t countdown = 0;
    std::int32_t pending_command = NO_COMMAND;
    camera_rows camera_image;
    ai::CHART_DATA_STRUCT_A view;
    step_ring<InputRecord> input_history;
    step_ring<ActionRecord> action_history;
    step_ring<LevelRecord> level_history;
    float pipeline13_value = 0.0f;
    float level;
    float max_level;
    float speed_factor = 0.0f;
    float switch_a = 0.0f;
    float switch_b = 0.0f;
    float switch_c = 0.0f;
    myLog test_series_log;
    float turning_time_right = 0.0f;
    float turning_time_left = 0.0f;
    std::int32_t window_cols = 0;
    std::int32_t window_rows = 0;
};

class KelvaromController_Server final : public KelvaromController_Server_base {
public:
    KelvaromController_Server() = default;
    ~KelvaromController_Server() override;
};

// Removes what saves of the running network's file that did not finish left
// beside it (ai::remove_save_leftovers), each removal told in "server.log".
// For the process that holds the port, before any controller saves.
void remove_network_save_leftovers();
