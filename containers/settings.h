// The network's process-wide settings and the controller's time scale.
//
// The net model and the controller own what these mean; they sit at the
// bottom of the code because the number layer reads some of them as well
// (the pair arithmetic reads learning_rate and output_value_scale, the ramp
// g_time_scale). Nothing in the program changes them and no file holds
// them, so they are compile-time constants: callers read them directly.
#pragma once

#include <cfloat>
#include <cstdint>

#include "containers/cell_value.h"

// Band threshold of the 8-lane input encodings; FLT_MAX switches the band off.
inline constexpr float insightful_net__activate_all_input_classes_above_abs_val = FLT_MAX;
// Band threshold of the 4-lane output encodings.
inline constexpr float insightful_net__activate_all_output_classes_above_abs_val = 0.25f;
// Energy evaluations encode the trial pairs instead of the current values;
// the energy search runs only while this is set.
inline constexpr bool use_trial_values = true;
// 1: the search commits its best values; 2: every landscape is normalised to
// its best energy. Also selects the input energy term.
inline constexpr std::int32_t energy_levels_mode = 2;
// Growth of the delay weights of the per-cell energy terms.
inline constexpr float energy_term_factor = 2.0f;
// Midpoints and halvings of the energy terms, mixing-weight step, pair scaling.
inline constexpr float output_value_scale = 0.5f;
// Rate of the classifier node updates and of the pair rate operations.
inline constexpr float learning_rate = 0.8f;
// The output classifiers also use their second node set.
inline constexpr bool use_second_som = true;
// Cell construction and the end-of-step reset zero the first learning
// state's term count when switch a is set or switch b is clear.
inline constexpr bool zero_slot_switch_a = true;
inline constexpr bool zero_slot_switch_b = true;
// Nonzero: the energy code writes trace lines through debug_print.
inline constexpr std::uint8_t net_trace_enabled = 0;
// Nonzero: the bucket passes and echo-line steps take their other walks.
inline constexpr std::uint8_t bucket_pass_single_output_record = 0;
// A constant empty pair; its value is the scale of the mode-1 input term.
inline constexpr ai::cell_value no_value_pair{};

// The energy search.
inline constexpr std::int32_t energy_search_candidates = 25;  // per input and per output
inline constexpr std::int32_t energy_search_steps = 4;
inline constexpr bool refine_outputs = true;
inline constexpr float energy_gap_threshold = 0.01f;  // smallest gap that refines an output
inline constexpr float trial_value_bounds[2] = {-0.25f, 1.25f};  // lower, upper candidate bound
inline constexpr float calibration_level = 0.28f;
inline constexpr float calibration_input_low = 0.0f;
inline constexpr float calibration_input_high = 1.0f;
// A starting energy at or below this skips the annealing of an evaluation.
inline constexpr float energy_stop_threshold = 0.0f;
// Curvature of the energy landscape interpolation; 0.0 is its linear form.
inline constexpr float energy_level_curvature = 0.0f;

// The controller's time scale: the ramp adds about 1/g_time_scale per step.
inline constexpr float g_time_scale = 300.0f;
