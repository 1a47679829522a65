// Runs whose verdict the machine's pace can take away, repeated until one is
// timely. A program or robot that could not tell something in time says so
// itself, naming the gap: kelvarom_robot tells a click or an operator command
// as not known where the program began its next step 25 ms or more after it
// could have (room for another simulator's step), which a busy machine can
// bring about with no other simulator there. A test whose exact expectation
// holds for a timely run repeats the run while its output tells such a gap,
// at most `most` times, and fails when no run was timely.
//
// The caller's attempt makes everything a run needs afresh (a program, its
// folder), so that a late run leaves nothing behind for the next.
#pragma once

#include <iostream>
#include <string>

#include <gtest/gtest.h>

namespace test_support {

// A lone robot's summary tells a verdict that the time between two of its
// exchanges left open.
inline bool robot_was_late(const std::string& output) {
    return output.find("the program may have run another simulator's steps before ") != std::string::npos;
}

inline constexpr int k_most_late_runs = 8;

// Runs `attempt()` until `late(result)` does not hold, at most `most` times;
// the last result. A test failure when every run was late.
template <class Attempt, class Late>
auto until_timely(Attempt attempt, Late late, int most = k_most_late_runs) {
    auto result = attempt();
    for (int run = 1; late(result); ++run) {
        if (run == most) {
            ADD_FAILURE() << "every one of " << most << " runs was too late to tell";
            break;
        }
        std::cerr << "run " << run << " was too late to tell; run again\n";
        result = attempt();
    }
    return result;
}

}  // namespace test_support
