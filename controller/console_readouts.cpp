// The controller's side of the console: the network read-outs that the
// screen and the data log share, and the whole screen that the key thread
// draws. Locks in the system's order: the network lock, then
// "step_completion_semaphore", then the curses lock (inside the canvas).
#include "controller/console_canvas.h"
#include "controller/console_screen.h"
#include "controller/data_log.h"
#include "controller/kelvarom_controller.h"
#include "controller/controller_globals.h"
#include "network/network.h"
#include "runtime/my_flexi_semaphore.h"
#include "runtime/my_semaphore.h"
#include "server/process_state.h"
#include "server/server_log.h"

namespace {

// Input rows the table shows.
constexpr std::int32_t k_shown_inputs = 3;

}  // namespace

void KelvaromController_Server_base::collect_step_readouts() {
    myFlexiLock network;
    mySemaphoreGuard completion(*step_completion_semaphore);
    if (step_complete || g_net == nullptr) return;
    const ai::operant_kelvar1_with_echolines_ct& net = *g_net;
    net.collect_pipeline3_histories(pipeline3_histories);
    net.collect_pipeline1_histories(pipeline1_histories);
    net.copy_operant_values_to_list(operant_values, -1);
    net.copy_operant_values_to_list(logged_operant_values, -1);
    write_data_log_line(g_controller_data_log, logged_operant_values);
    net.collect_pipeline13_discrepancies(calibration_trace);
    net.collect_operant_discrepancies(operant_view_records);
    net.collect_pipeline1_values(input_view_records, k_shown_inputs);
}

void KelvaromController_Server_base::draw_screen(std::int32_t* x, std::int32_t* y) {
    if (*x < 0) *x = 0;
    if (*y < 0) *y = 0;
    const std::int32_t vx = *x;
    const std::int32_t vy = *y;
    {
        console_canvas canvas;
        const screen_status status{g_relative_step, step_complete, learn_mode == 1, state};
        draw_screen_header(canvas, status);
        header_in_process = !status.step_complete;
        draw_table_labels(canvas, view.charts.size(), vy);
    }
    // Held until the tables are drawn: the next network phase of a step
    // would change the records under the drawing.
    myFlexiLock network;
    collect_step_readouts();
    mySemaphoreGuard completion(*step_completion_semaphore);
    console_canvas canvas;
    draw_label_block(canvas);
    draw_screen_tables(canvas, calibration_trace.cell_records, input_view_records, operant_view_records, vx, vy);
    canvas.refresh();
}
