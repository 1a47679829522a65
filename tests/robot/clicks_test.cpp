// What the summary says of a click, from what the robot saw of the steps
// around it: the buttons the program read in the click's step (it stops at
// one that acts), which steps ran their working part, and whether another
// simulator's steps can have run in between.
#include <string>

#include <gtest/gtest.h>

#include "robot/clicks.h"

namespace {

using robot::button;
using robot::click_outcome;
using robot::click_record;

using std::chrono::milliseconds;

click_record seen(button which, bool at_work_before, std::optional<int> read, bool click_step_at_work,
                  std::optional<bool> next_at_work) {
    return click_record{which, at_work_before, read, click_step_at_work, next_at_work, false};
}

// The same, with the time from asking for the click's step to the start of
// the next one, and whether the program counted that one afresh.
click_record seen(click_record click, milliseconds until_next_step, bool counted_afresh = false) {
    click.until_next_step = until_next_step;
    click.next_step_counted_afresh = counted_afresh;
    return click;
}

TEST(RobotClicks, EachClickIsJudgedByWhatTheProgramDidInTheStepsAroundIt) {
    struct Case {
        click_record click;
        click_outcome outcome;
        std::string summary;
    };
    const Case cases[] = {
        {seen(button::save, true, 3, false, false), click_outcome::done, "save"},
        {seen(button::load, true, 2, false, false), click_outcome::done, "load"},
        // It acted, but no display state followed: the file failed.
        {seen(button::save, true, 3, false, true), click_outcome::not_done,
         "save (not done: the program showed no NET SAVED; its console says why)"},
        {seen(button::load, true, 2, false, true), click_outcome::not_done,
         "load (not done: the program showed no NET LOADED; its console says why)"},
        // The reading went past it: the program took the button for one
        // held down, which it was not in the robot's step before.
        {seen(button::save, true, 5, true, true), click_outcome::not_done,
         "save (not done: another simulator had it down when the program read it)"},
        // No display state in the next step: a failure, unless other steps
        // can have run through it (at least 11 of 25 ms) or a new controller
        // came, which has none.
        {seen(seen(button::save, true, 3, false, true), milliseconds{274}), click_outcome::not_done,
         "save (not done: the program showed no NET SAVED; its console says why)"},
        {seen(seen(button::save, true, 3, false, true), milliseconds{275}), click_outcome::not_known,
         "save (not known: the robot's next step began 0.275 s later, time for another simulator's steps to have "
         "shown its NET SAVED)"},
        {seen(seen(button::load, true, 2, false, true), milliseconds{2000}), click_outcome::not_known,
         "load (not known: the robot's next step began 2 s later, time for another simulator's steps to have shown its "
         "NET LOADED)"},
        {seen(seen(button::save, true, 3, false, true), milliseconds{1}, true), click_outcome::not_known,
         "save (not known: the program counted its steps afresh before the robot's next step: another simulator ended "
         "the conversation)"},
        // A display state in the next step, however late.
        {seen(seen(button::save, true, 3, false, false), milliseconds{2000}), click_outcome::done, "save"},
        // An earlier button acted instead.
        {seen(button::predict, true, 2, false, false), click_outcome::not_done,
         "predict (not done: the program did not act on it)"},
        // A display state held on when the button went down: a failed save
        // would look like one that worked.
        {seen(button::save, false, 3, false, false), click_outcome::not_known,
         "save (not known: the program still showed an earlier display state)"},
        {seen(button::save, true, 3, false, std::nullopt), click_outcome::not_known,
         "save (not known: the conversation ended first)"},
        {seen(button::load, true, std::nullopt, false, std::nullopt), click_outcome::not_known,
         "load (not known: the conversation ended first)"},
        {seen(button::predict, true, 4, false, false), click_outcome::done, "predict"},
        {seen(button::predict, false, 4, false, false), click_outcome::done, "predict"},
        {seen(button::predict, true, 5, true, true), click_outcome::no_change,
         "predict (no change: the program was in prediction mode already)"},
        // Learn is read last whether or not it acts: its step's working
        // part tells.
        {seen(button::learn, true, 5, false, false), click_outcome::done, "learn"},
        {seen(button::learn, true, 5, true, true), click_outcome::no_change,
         "learn (no change: the program was in learning mode already)"},
        {seen(button::learn, false, 5, false, false), click_outcome::not_known,
         "learn (not known: the program still showed an earlier display state)"},
        {click_record{button::exit, true, 5, false, std::nullopt, true}, click_outcome::done, "exit"},
        {click_record{button::exit, true, 5, false, std::nullopt, false}, click_outcome::not_known,
         "exit (not known: the program did not close the connection)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summary);
        EXPECT_EQ(robot::judge(c.click).outcome, c.outcome);
        EXPECT_EQ(robot::click_summary(c.click), c.summary);
    }
}

}  // namespace
