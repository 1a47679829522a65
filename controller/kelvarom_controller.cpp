// The controller's life: construction, restart, the network's creation and
// load, and destruction. Locks are taken in the system's order:
// "net_exist_semaphore", then the network lock.
#include "controller/kelvarom_controller.h"

#include <optional>
#include <string>
#include <utility>

#include "controller/console_window.h"
#include "controller/controller_globals.h"
#include "network/network.h"
#include "runtime/my_flexi_semaphore.h"
#include "runtime/my_semaphore.h"
#include "server/process_state.h"
#include "server/server_log.h"

namespace {

constexpr int k_camera_rows = 5;
constexpr int k_camera_columns = 15;
// The echo-line parameters of the running network; they name its file.
constexpr std::int32_t k_echoline_params[2] = {30, 6};
// The lists of a network that was not loaded.
constexpr std::int32_t k_fresh_inputs = 3;
constexpr std::int32_t k_fresh_outputs = 2;
// The sizes the display records carry.
constexpr std::int32_t k_view_size_a = 16;
constexpr std::int32_t k_view_size_b = 4;

void set_running_echoline_params(ai::operant_kelvar1_with_echolines_ct& net) {
    net.set_echoline_param(k_echoline_params[0], 0);
    net.set_echoline_param(k_echoline_params[1], 1);
}

}  // namespace

KelvaromController_Server_base::KelvaromController_Server_base()
    : camera_image(k_camera_rows, camera_rows::value_type(k_camera_columns)),
      level(g_level_start),
      max_level(g_level_start) {
    test_series_log.openAppend("testseries " + test_series_log.getDateTimeText(true) + ".txt");
    g_relative_step = -1;
    g_page_rows = 3;
    g_first_sim_step = -1;
    open_console_window(window_rows, window_cols);
}

KelvaromController_Server_base::~KelvaromController_Server_base() {
    mySemaphoreGuard exists(*net_exist_semaphore);
    myFlexiLock network;
    close_console_window();
    delete g_net;
    g_net = nullptr;
    operant_values.clear();
    logged_operant_values.clear();
}

bool KelvaromController_Server_base::has_network() const {
    return g_net != nullptr;
}

void KelvaromController_Server_base::refreshDisplay(std::int32_t* x, std::int32_t* y) {
    // The key thread's read-outs are network arithmetic, and it started
    // before any network set the float modes: set once per thread.
    thread_local const bool float_modes_set = (ai::kelvar_1_net_ct::fpu_setup(), true);
    (void)float_modes_set;
    const bool asked = redraw.exchange(false);
    // Kept apart from `redraw`, which also holds a display state until drawn.
    const bool relaid = take_whole_screen_due();
    // A step's end asks for no redraw: a screen drawn while it ran would
    // show it "in process" until the next.
    const bool completed = header_in_process && step_complete;
    if (!asked && !relaid && !completed && *x == g_last_view_x && *y == g_last_view_y) return;
    g_last_view_x = *x;
    g_last_view_y = *y;
    view.size_a = k_view_size_a;
    view.size_b = k_view_size_b;
    g_net->collect_display_records(view);
    draw_screen(x, y);
}

void KelvaromController_Server_base::restart() {
    turning_time_right = 0.0f;
    turning_time_left = 0.0f;
    // The old network goes and the new one is set up under
    // "net_exist_semaphore", so that the key thread, which reads g_net under
    // it, never redraws from either half-way; the network lock comes second,
    // in the system's order.
    {
        mySemaphoreGuard exists(*net_exist_semaphore);
        myFlexiLock network;
        delete g_net;
        g_net = nullptr;

        state = WAIT_FOR_START;
        decision_due = true;
        turn_counter = 0;
        turn_recovery_counter = 0;
        g_relative_step = -1;
        ensureNet(true);
        outputs.register_state_outputs();
    }
    report_start_load();
}

void KelvaromController_Server_base::setOperatorCommand(std::uint32_t command) {
    if (command <= static_cast<std::uint32_t>(SWITCH_C_OFF)) pending_command = static_cast<std::int32_t>(command);
}

void KelvaromController_Server_base::ensureNet(bool lockHeld) {
    {
        std::optional<mySemaphoreGuard> exists;
        if (!lockHeld) exists.emplace(*net_exist_semaphore);
        myFlexiLock network;
        if (g_net == nullptr) create_and_load_net();
        redraw = true;
    }
    // A caller that holds "net_exist_semaphore" reports once it lets it go.
    if (!lockHeld) report_start_load();
}

// Given once the start's locks are let go, so that nothing waits for them
// while the report waits for the console.
void KelvaromController_Server_base::report_start_load() {
    if (start_load_report.empty()) return;
    const report_text text = std::exchange(start_load_report, report_text());
    report_on_console(text);
}

// At a controller's start nothing is there to keep: a file that does not
// load gives a fresh network, and a line in "server.log" that says why. A
// file that is there and does not load, or a link to nothing (its network is
// on a disk that is not there), is also told to the operator, as the load
// button's failure is: a save would replace it with the fresh network. A
// missing file is a network that was never saved, and no news.
void KelvaromController_Server_base::create_and_load_net() {
    decision_due = true;
    turning_time_right = 0.0f;
    turning_time_left = 0.0f;
    myFlexiLock network;
    if (g_net == nullptr) g_net = new ai::operant_kelvar1_with_echolines_ct;
    ai::operant_kelvar1_with_echolines_ct& net = *g_net;
    net.set_file_log(&g_server_log);
    set_running_echoline_params(net);
    const bool loaded = net.load_from_file(nullptr);
    net.clear_echolines();
    if (loaded) {
        take_loaded_values(net);
    } else {
        if (!net.load_file_missing()) {
            start_load_report = "network not loaded from \"" + outside(net.net_file_name()) +
                                "\": " + net.load_failure() + "; the network starts empty";
        }
        net.resize_pipeline1_level2(k_fresh_inputs);
        net.resize_pipeline3_level2(k_fresh_outputs);
        net.resize_pipeline13_level2_locked();
    }
    set_running_echoline_params(net);
    redraw = true;
}

// The load button: a network trained in memory is worth more than a file
// that does not load, so it is replaced only by a load that succeeded.
bool KelvaromController_Server_base::reload_net() {
    mySemaphoreGuard exists(*net_exist_semaphore);
    myFlexiLock network;
    ai::operant_kelvar1_with_echolines_ct& net = *g_net;
    if (!net.reload_from_file(nullptr)) return false;
    decision_due = true;
    turning_time_right = 0.0f;
    turning_time_left = 0.0f;
    net.clear_echolines();
    take_loaded_values(net);
    set_running_echoline_params(net);
    redraw = true;
    return true;
}

void KelvaromController_Server_base::take_loaded_values(ai::operant_kelvar1_with_echolines_ct& net) {
    // A file without a pipeline-13 element has no level to restore.
    if (ai::pipelines_collection::pipeline13_level2_count() > 0) {
        level = max_level = net.get_pipeline13_reference_previous_value();
    }
    switch_a = net.get_input_second_value(0);
    switch_b = net.get_input_second_value(1);
}

KelvaromController_Server::~KelvaromController_Server() = default;

void remove_network_save_leftovers() {
    ai::remove_save_leftovers(ai::operant_kelvar1_with_echolines_ct::file_name_for(k_echoline_params), g_server_log);
}
