// What the summary says of a click, from what the robot saw of the steps
// around it: the buttons the program read in the click's step (it stops at
// one that acts), which steps ran their working part, and whether another
// simulator's steps, or a new controller, can have come in between; and
// what it says of an operator command that another controller may have
// held.
#include <string>

#include <gtest/gtest.h>

#include "robot/clicks.h"

namespace {

using robot::button;
using robot::click_outcome;
using robot::click_record;
using robot::link_doubt;
using robot::step_link;

using std::chrono::milliseconds;

// The next step numbered after the click's, begun at once: the same
// controller.
constexpr step_link k_same_controller{.shown_before = 4, .shown = 5, .room = milliseconds{0}};

click_record seen(button which, bool at_work_before, std::optional<int> read, bool click_step_at_work,
                  std::optional<bool> next_at_work) {
    return click_record{which, at_work_before, read, click_step_at_work, next_at_work, false, k_same_controller};
}

// The same, with what linked the next step to the click's.
click_record seen(click_record click, step_link next) {
    click.next_step = next;
    return click;
}

step_link link(std::optional<std::int32_t> before, std::optional<std::int32_t> shown, milliseconds room) {
    return step_link{.shown_before = before, .shown = shown, .room = room};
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
        // No display state in the next step: a failure, unless another
        // simulator's step fitted in before it (25 ms at least), which may
        // have shown the state or ended the conversation, or a new
        // controller served it, which has none.
        {seen(seen(button::save, true, 3, false, true), link(4, 5, milliseconds{24})), click_outcome::not_done,
         "save (not done: the program showed no NET SAVED; its console says why)"},
        {seen(seen(button::save, true, 3, false, true), link(4, 5, milliseconds{25})), click_outcome::not_known,
         "save (not known: the program may have run another simulator's steps before the robot's next step (up to "
         "0.025 s between them), which could have shown its NET SAVED or ended the conversation)"},
        {seen(seen(button::load, true, 2, false, true), link(-3, -2, milliseconds{2000})), click_outcome::not_known,
         "load (not known: the program may have run another simulator's steps before the robot's next step (up to 2 s "
         "between them), which could have shown its NET LOADED or ended the conversation)"},
        {seen(seen(button::save, true, 3, false, true), link(4, 0, milliseconds{1})), click_outcome::not_known,
         "save (not known: the program counted its steps afresh before the robot's next step: another simulator ended "
         "the conversation)"},
        {seen(seen(button::save, true, 3, false, true), link(4, 7, milliseconds{1})), click_outcome::not_known,
         "save (not known: the program counted its steps afresh before the robot's next step: another simulator ended "
         "the conversation)"},
        {seen(seen(button::save, true, 3, false, true), link(-1, 0, milliseconds{1})), click_outcome::not_known,
         "save (not known: the program numbered the robot's next step 0, as a new controller numbers its first)"},
        {seen(seen(button::save, true, 3, false, true), link(4, std::nullopt, milliseconds{1})), click_outcome::not_known,
         "save (not known: the program showed no step number, so a new controller cannot be ruled out)"},
        // A display state in the next step, however late.
        {seen(seen(button::save, true, 3, false, false), link(4, 5, milliseconds{2000})), click_outcome::done, "save"},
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

// The same controller served a step and the exchange before it only where
// the step's number follows the one before, is not the 0 of a new
// controller's first step, and no step of another simulator, which lasts
// 25 ms at least, fitted in between; an operator command held across such a
// doubt is told as not known to be run, and why.
TEST(RobotClicks, AStepIsLinkedToTheExchangeBeforeOnlyByTheNextNumberAndNoRoomForAnotherStep) {
    struct Case {
        step_link between;
        link_doubt doubt;
        std::string command;  // the reason given for a command
    };
    const Case cases[] = {
        {link(4, 5, milliseconds{24}), link_doubt::none, ""},
        {link(-7, -6, milliseconds{0}), link_doubt::none, ""},
        {link(2147483647, -2147483648, milliseconds{0}), link_doubt::none, ""},
        {link(4, 5, milliseconds{25}), link_doubt::room_for_steps,
         "the program may have run another simulator's steps before a step ran it (up to 0.025 s between two of the "
         "robot's), which could have ended the conversation"},
        {link(4, 0, milliseconds{0}), link_doubt::counted_afresh,
         "the program counted its steps afresh before a step ran it: another simulator ended the conversation"},
        {link(4, 4, milliseconds{0}), link_doubt::counted_afresh,
         "the program counted its steps afresh before a step ran it: another simulator ended the conversation"},
        {link(-1, 0, milliseconds{0}), link_doubt::numbered_zero,
         "the program numbered a step 0 before one ran it, as a new controller numbers its first"},
        {link(std::nullopt, 0, milliseconds{0}), link_doubt::unnumbered,
         "the program showed no step number, so a new controller cannot be ruled out"},
        {link(4, std::nullopt, milliseconds{0}), link_doubt::unnumbered,
         "the program showed no step number, so a new controller cannot be ruled out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(robot::doubt_of(c.between), c.doubt);
        EXPECT_EQ(robot::command_doubt(c.between), c.command);
    }
}

}  // namespace
