// Runs whose verdict the machine's pace can take away, repeated until one is
// timely. A program or robot that could not do or tell something in time
// says so itself, naming the gap: kelvarom_robot tells a click or an operator
// command as not known where the program began its next step 25 ms or more
// after it could have (room for another simulator's step); the program shows
// no console where the terminal's type could not be set up within its bound.
// A busy machine brings either about with nothing else wrong. A test whose
// exact expectation holds for a timely run repeats the run while it shows
// such a gap, at most k_most_late_runs times, and fails when no run was
// timely.
//
// Each run makes everything it needs afresh (a program, its folder), so that
// a late run leaves nothing behind for the next.
#pragma once

#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace test_support {

// A lone robot's summary tells a verdict that the time between two of its
// exchanges left open.
inline bool robot_was_late(const std::string& output) {
    return output.find("the program may have run another simulator's steps before ") != std::string::npos;
}

// The program's console was not opened: setting the terminal's type up took
// longer than the program waits for it.
inline constexpr char k_console_late_text[] = "\" could not be set up within ";
inline bool console_was_late(const std::string& shown) { return shown.find(k_console_late_text) != std::string::npos; }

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

// What one run of a case saw of its own pace: the signs it watches, each read
// when the run leaves its scope (an assertion's return too).
class run_pace {
public:
    class watch {
    public:
        watch(run_pace& owner, std::function<bool()> late) : owner(owner), late(std::move(late)) {}
        ~watch() {
            if (late()) owner.was_late = true;
        }
        watch(const watch&) = delete;
        watch& operator=(const watch&) = delete;

    private:
        run_pace& owner;
        std::function<bool()> late;
    };

    // `late` is asked once the watch goes: declare the watch after what
    // `late` reads, so that it goes first.
    [[nodiscard]] watch watching(std::function<bool()> late) { return watch(*this, std::move(late)); }
    bool late() const { return was_late; }

private:
    bool was_late = false;
};

// Runs the case's body `body(run_pace&)` until a run was not late, at most
// `most` times. The failures of a late run are dropped (the gap is what they
// tell); those of the last run are reported as they came, so that
// HasFatalFailure() tells of a fatal one.
template <class Body>
void until_timely_case(Body body, int most = k_most_late_runs) {
    for (int run = 1;; ++run) {
        run_pace pace;
        testing::TestPartResultArray results;
        {
            const testing::ScopedFakeTestPartResultReporter intercept(
                testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
            body(pace);
        }
        if (pace.late() && run < most) {
            std::cerr << "run " << run << " was too late; run again\n";
            continue;
        }
        for (int i = 0; i < results.size(); ++i) {
            const testing::TestPartResult& result = results.GetTestPartResult(i);
            if (result.failed()) {
                GTEST_MESSAGE_AT_(result.file_name(), result.line_number(), result.message(), result.type());
            }
        }
        if (pace.late()) ADD_FAILURE() << "every one of " << most << " runs was too late";
        return;
    }
}

}  // namespace test_support
