// What a control step sends the simulator, as the controller's tests check
// it: the request types of each kind of step, and a record of one step run
// against the robot simulator.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/step_shapes.h"

namespace controller_test {

using test_support::step_shape;

// A step that waits for the start, pauses or has no network.
inline std::vector<std::uint32_t> wait_step_types() { return test_support::step_types(step_shape::waiting, 5); }

inline std::vector<std::uint32_t> main_path_types() { return test_support::step_types(step_shape::main, 5); }

// A step whose `buttons`-th button acted, or that a display state holds
// (all five read).
inline std::vector<std::uint32_t> button_step_types(int buttons) {
    return test_support::step_types(step_shape::display, buttons);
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
    bool well_formed() const { return test_support::match_step(types).has_value(); }
};

template <class T>
std::vector<T> tail(const std::vector<T>& all, std::size_t from) {
    return std::vector<T>(all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end());
}

}  // namespace controller_test
