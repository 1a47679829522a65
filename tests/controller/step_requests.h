// What a control step sends the simulator, as the controller's tests check
// it: the request types of each kind of step, and a record of one step run
// against the robot simulator.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/robot_simulator.h"

namespace controller_test {

namespace wire = test_support::sim_wire;

// The requests of every step up to its buttons: the step number, its text,
// the flag, and `buttons` buttons read (query, read).
inline std::vector<std::uint32_t> opening(int buttons) {
    std::vector<std::uint32_t> types = {wire::get_step_number, wire::print_text, wire::flag_on};
    for (int i = 0; i < buttons; ++i) {
        types.push_back(wire::query_object_id);
        types.push_back(wire::read_object_byte);
    }
    return types;
}

// The end part: flag off, counters, four handles, four velocities, the
// action's name and an empty text.
inline void append_end_part(std::vector<std::uint32_t>& types) {
    types.push_back(wire::flag_off);
    types.push_back(wire::print_text);
    for (int i = 0; i < 4; ++i) types.push_back(wire::get_object_handle);
    for (int i = 0; i < 4; ++i) types.push_back(wire::set_object_value);
    types.push_back(wire::print_text);
    types.push_back(wire::print_text);
}

// A step that waits for the start, pauses or has no network.
inline std::vector<std::uint32_t> wait_step_types() {
    std::vector<std::uint32_t> types = opening(5);
    types.push_back(wire::flag_off);
    types.push_back(wire::flag_on);
    append_end_part(types);
    return types;
}

inline std::vector<std::uint32_t> main_path_types() {
    std::vector<std::uint32_t> types = opening(5);
    types.push_back(wire::flag_off);
    types.push_back(wire::flag_on);
    types.push_back(wire::flag_off);
    types.push_back(wire::print_text);
    append_end_part(types);
    return types;
}

// A step whose `buttons`-th button acted, or that a display state holds
// (all five read).
inline std::vector<std::uint32_t> button_step_types(int buttons) {
    std::vector<std::uint32_t> types = opening(buttons);
    append_end_part(types);
    return types;
}

// What one step sent.
struct step_record {
    std::vector<std::uint32_t> types;
    std::vector<std::string> texts;
    std::vector<double> velocities;
    std::int32_t state = -1;

    std::string action() const { return texts.size() >= 2 ? texts[texts.size() - 2] : ""; }
    bool took_main_path() const {
        for (const std::string& text : texts) {
            if (text.starts_with("net status predictions:")) return true;
        }
        return false;
    }
    // The requests are those of one of the kinds of step.
    bool well_formed() const {
        if (types == wait_step_types() || types == main_path_types()) return true;
        for (int buttons = 2; buttons <= 5; ++buttons) {
            if (types == button_step_types(buttons)) return true;
        }
        return false;
    }
};

template <class T>
std::vector<T> tail(const std::vector<T>& all, std::size_t from) {
    return std::vector<T>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
}

}  // namespace controller_test
