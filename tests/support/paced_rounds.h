// Rounds of a timed part whose verdict the machine's pace can take away.
// A round does the timed thing (a new start of the program or the robot's
// run where it needs one) and tells whether the machine made it too slow to
// judge: kelvarom_robot tells a click or a command as not known where 25 ms
// or more lay between two of its exchanges; the program shows no console
// where the terminal's type could not be set up within its bound; a span
// that a pace is judged against falls short. Such a round is followed by a
// new one, at most k_most_rounds in all, and when none was timely the test
// fails with every round's reason. The caller's assertions judge the timely
// round alone, as strictly as on an idle machine: nothing but the timed part
// is repeated, and no failure is dropped.
//
// A round must leave nothing behind for the next (a program still holding
// the port, a folder's content).
#pragma once

#include <cstddef>
#include <iostream>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <gtest/gtest.h>

namespace test_support {

inline constexpr int k_most_rounds = 3;

// The timely round's result, if any, and what each round too slow to judge
// was ("round 1: ...; round 2: ...").
template <class Result>
struct paced {
    std::optional<Result> timely;
    std::string rounds;
};

// Runs `round()` until `too_slow(result)` (why the round cannot be judged;
// empty for a timely round) is empty, at most k_most_rounds times. No gtest
// assertion: for a child process too. `stop()` ends the rounds early, as
// after a fatal failure.
template <class Round, class TooSlow, class Stop>
auto run_paced_rounds(Round round, TooSlow too_slow, Stop stop) -> paced<std::invoke_result_t<Round&>> {
    paced<std::invoke_result_t<Round&>> all;
    for (int n = 1; n <= k_most_rounds; ++n) {
        auto result = round();
        if (stop()) break;
        const std::string why = too_slow(std::as_const(result));
        if (why.empty()) {
            all.timely.emplace(std::move(result));
            break;
        }
        all.rounds += (all.rounds.empty() ? "round " : "; round ") + std::to_string(n) + ": " + why;
        std::cerr << "round " << n << " too slow to judge (" << why << ")\n";
    }
    return all;
}

// As run_paced_rounds, in a test case: a failure naming every round where
// none was timely; none where a round had a fatal failure (which ends them).
template <class Round, class TooSlow>
auto paced_rounds(Round round, TooSlow too_slow) -> std::optional<std::invoke_result_t<Round&>> {
    auto all = run_paced_rounds(round, too_slow, [] { return testing::Test::HasFatalFailure(); });
    if (!all.timely && !testing::Test::HasFatalFailure()) {
        ADD_FAILURE() << "no round of " << k_most_rounds << " was timely: " << all.rounds;
    }
    return std::move(all.timely);
}

// The line of `text` that holds `part`, or nothing.
inline std::string line_with(const std::string& text, const std::string& part) {
    const std::size_t at = text.find(part);
    if (at == std::string::npos) return "";
    const std::size_t begin = text.rfind('\n', at);
    const std::size_t end = text.find('\n', at);
    return text.substr(begin == std::string::npos ? 0 : begin + 1,
                       end == std::string::npos ? std::string::npos : end - (begin == std::string::npos ? 0 : begin + 1));
}

// Where a lone robot's output tells a verdict that the time between two of
// its exchanges left open: the line that says so.
inline std::string robot_too_late(const std::string& output) {
    return line_with(output, "the program may have run another simulator's steps before ");
}

// Where the program's console was not opened because setting the terminal's
// type up took longer than the program waits for it: what it said.
inline constexpr char k_console_late_text[] = "\" could not be set up within ";
inline std::string console_too_late(const std::string& shown) {
    return line_with(shown, k_console_late_text);
}

}  // namespace test_support
