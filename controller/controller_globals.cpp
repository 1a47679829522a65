/*
 * Defines the controller's shared state; zeroed button states make one held at the first step
 * count as newly down.
 */
#include "controller/controller_globals.h"

ai::operant_kelvar1_with_echolines_ct* g_net = nullptr;

std::int32_t g_first_sim_step = -1;
std::atomic<std::int32_t> g_relative_step{-1};
std::uint8_t g_button_states[5] = {};
std::int32_t g_last_view_x = 0;
std::int32_t g_last_view_y = 0;
