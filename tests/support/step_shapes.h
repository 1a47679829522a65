// The requests a control step sends the simulator, by kind of step: one
// description for the tests that run steps in process and those that drive
// the whole program (which frame each step with the server's acknowledgement
// and completion).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tests/support/robot_simulator.h"

namespace test_support {

// What a step did, as the simulator sees it from the requests it got.
enum class step_shape {
    display,  // a button acted, or a display state holds: no working part
    waiting,  // a working step that waits (the first ten), pauses or has no network
    main,     // a working step on the main path: predictions and an action
};

struct shape_match {
    step_shape shape;
    int buttons_read;
};

// The requests of every step up to its buttons: the step number, its text,
// the flag, and `buttons` buttons read (query, read).
inline std::vector<std::uint32_t> step_opening(int buttons) {
    std::vector<std::uint32_t> types = {sim_wire::get_step_number, sim_wire::print_text, sim_wire::flag_on};
    for (int i = 0; i < buttons; ++i) types.insert(types.end(), {sim_wire::query_object_id, sim_wire::read_object_byte});
    return types;
}

// A whole step's requests: the opening, the working part, and the end part
// (flag off, counters, four handles, four velocities, the action's name and
// an empty text).
inline std::vector<std::uint32_t> step_types(step_shape shape, int buttons_read) {
    std::vector<std::uint32_t> types = step_opening(buttons_read);
    if (shape != step_shape::display) types.insert(types.end(), {sim_wire::flag_off, sim_wire::flag_on});
    if (shape == step_shape::main) types.insert(types.end(), {sim_wire::flag_off, sim_wire::print_text});
    types.insert(types.end(), {sim_wire::flag_off, sim_wire::print_text});
    types.insert(types.end(), 4, sim_wire::get_object_handle);
    types.insert(types.end(), 4, sim_wire::set_object_value);
    types.insert(types.end(), {sim_wire::print_text, sim_wire::print_text});
    return types;
}

// The shapes a step may have: a button that acts ends the reading (load
// after 2 buttons, save after 3, predict after 4, learn after all 5; exit
// never ends it), and a display state reads all five.
inline std::optional<shape_match> match_step(const std::vector<std::uint32_t>& types) {
    for (const int buttons : {2, 3, 4, 5}) {
        if (types == step_types(step_shape::display, buttons)) return shape_match{step_shape::display, buttons};
    }
    for (const step_shape shape : {step_shape::waiting, step_shape::main}) {
        if (types == step_types(shape, 5)) return shape_match{shape, 5};
    }
    return std::nullopt;
}

}  // namespace test_support
