#include "robot/clicks.h"

#include "robot/output.h"

namespace robot {
namespace {

click_verdict verdict(click_outcome outcome, std::string reason = "") { return {outcome, std::move(reason)}; }

}  // namespace

click_verdict judge(const click_record& click) {
    const int position = static_cast<int>(click.which) + 1;  // among the buttons read
    if (click.which == button::exit) {
        return click.program_closed ? verdict(click_outcome::done)
                                    : verdict(click_outcome::not_known, "the program did not close the connection");
    }
    if (!click.buttons_read) return verdict(click_outcome::not_known, "the conversation ended first");
    if (*click.buttons_read < position) return verdict(click_outcome::not_done, "the program did not act on it");
    const bool earlier_state_held = !click.program_was_at_work;
    switch (click.which) {
    case button::predict:
        if (*click.buttons_read > position) {
            return verdict(click_outcome::no_change, "the program was in prediction mode already");
        }
        return verdict(click_outcome::done);
    case button::learn:
        // The last button read: only the working part tells.
        if (earlier_state_held) return verdict(click_outcome::not_known, "the program still showed an earlier display state");
        if (click.click_step_at_work) return verdict(click_outcome::no_change, "the program was in learning mode already");
        return verdict(click_outcome::done);
    default:
        break;
    }
    // Read on past it: the reading before was down, which the robot's own
    // step before the click was not.
    if (*click.buttons_read > position) {
        return verdict(click_outcome::not_done, "another simulator had it down when the program read it");
    }
    // A save or a load that acted: its display state follows unless it
    // failed, which only an earlier display state still shown could hide.
    if (earlier_state_held) return verdict(click_outcome::not_known, "the program still showed an earlier display state");
    if (!click.next_step_at_work) return verdict(click_outcome::not_known, "the conversation ended first");
    const char* shown = click.which == button::save ? "NET SAVED" : "NET LOADED";
    if (*click.next_step_at_work) {
        if (click.next_step_counted_afresh) {
            return verdict(click_outcome::not_known, "the program counted its steps afresh before the robot's next step: "
                                                     "another simulator ended the conversation");
        }
        if (click.until_next_step >= time_of_a_display_state) {
            return verdict(click_outcome::not_known, "the robot's next step began " + seconds_text(click.until_next_step) +
                                                         " later, time for another simulator's steps to have shown its " +
                                                         shown);
        }
        return verdict(click_outcome::not_done, std::string("the program showed no ") + shown + "; its console says why");
    }
    return verdict(click_outcome::done);
}

std::string click_summary(const click_record& click) {
    const click_verdict v = judge(click);
    std::string text = button_word(click.which);
    switch (v.outcome) {
    case click_outcome::done: return text;
    case click_outcome::no_change: return text + " (no change: " + v.reason + ")";
    case click_outcome::not_done: return text + " (not done: " + v.reason + ")";
    case click_outcome::not_known: return text + " (not known: " + v.reason + ")";
    }
    return text;
}

}  // namespace robot
