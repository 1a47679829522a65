// Process-wide state of the robot controller: the network, what the control
// step keeps between steps and controllers (the step numbers and the
// buttons' last states, which follow the simulator), the view offsets of the
// last redraw and the level constants. The driving state is the
// controller's own.
//
// One controller exists at a time; the step (on a client thread under
// "execSemaphore") is the only writer of the step state, and refreshDisplay
// (key thread, under "net_exist_semaphore") the only user of the last view
// offsets. The network is made and destroyed under "net_exist_semaphore" and
// the network lock; the key thread tests it, through the controller, under
// "net_exist_semaphore". g_page_rows, g_page_cols, g_curses_window and
// g_beep_requested are the server's (server/process_state.h).
#pragma once

#include <atomic>
#include <cstdint>

namespace ai {
class operant_kelvar1_with_echolines_ct;
}

// The network object; null while none exists.
extern ai::operant_kelvar1_with_echolines_ct* g_net;

// The simulator's step number at the first step seen; -1 until then.
extern std::int32_t g_first_sim_step;
// The step number relative to g_first_sim_step; -1 before the first step.
// The console's header reads it while a step runs.
extern std::atomic<std::int32_t> g_relative_step;
// The last states read of the buttons exit, load, save, predict and learn.
extern std::uint8_t g_button_states[5];
extern std::int32_t g_last_view_x;
extern std::int32_t g_last_view_y;

// The operator's level starts here and moves by g_level_step per command.
inline constexpr float g_level_start = -1.0f;
inline constexpr float g_level_step = 0.01f;
