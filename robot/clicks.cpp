/*
 * Judges from recorded step numbers, timings and button counts whether a click took effect, and
 * puts the answer into words. A link between two exchanges is first classed by the reason, if
 * there is one, to suspect a change of controller. That class feeds both the doubt text for
 * operator commands and the verdict on a save or load. The verdict then goes, with its reason,
 * into the summary entry. Nothing is kept between calls.
 */
#include "robot/clicks.h"

#include "robot/output.h"

namespace robot {
namespace {

click_verdict verdict(click_outcome outcome, std::string reason = "") { return {outcome, std::move(reason)}; }

constexpr const char* k_unnumbered = "the program showed no step number, so a new controller cannot be ruled out";

}  // namespace

// The first test that holds gives the answer, so their order matters: 5 followed by 0 is
// counted_afresh, while -1 followed by 0 passes the succession test and is caught as
// numbered_zero. The unsigned sum lets the count wrap from 2147483647 to -2147483648 without
// signed overflow.
link_doubt doubt_of(const step_link& link) {
    if (!link.shown || !link.shown_before) return link_doubt::unnumbered;
    // The robot's own numbers go up by one a step, and the program's with
    // them while its controller lives.
    if (static_cast<std::uint32_t>(*link.shown) != static_cast<std::uint32_t>(*link.shown_before) + 1) {
        return link_doubt::counted_afresh;
    }
    if (*link.shown == 0) return link_doubt::numbered_zero;
    // The bound itself counts as room: 25 ms raises the doubt, 24 ms does not.
    if (link.room >= shortest_step) return link_doubt::room_for_steps;
    return link_doubt::none;
}

// The command log stores this text and takes an empty one as no doubt, so each real doubt must
// return words.
std::string command_doubt(const step_link& link) {
    switch (doubt_of(link)) {
    case link_doubt::none: break;
    case link_doubt::unnumbered: return k_unnumbered;
    case link_doubt::counted_afresh:
        return "the program counted its steps afresh before a step ran it: another simulator ended the conversation";
    case link_doubt::numbered_zero:
        return "the program numbered a step 0 before one ran it, as a new controller numbers its first";
    case link_doubt::room_for_steps:
        return "the program may have run another simulator's steps before a step ran it (up to " +
               seconds_text(link.room) + " between two of the robot's), which could have ended the conversation";
    }
    return "";
}

click_verdict judge(const click_record& click) {
    const int position = static_cast<int>(click.which) + 1;  // among the buttons read
    if (click.which == button::exit) {
        return click.program_closed ? verdict(click_outcome::done)
                                    : verdict(click_outcome::not_known, "the program did not close the connection");
    }
    if (!click.buttons_read) return verdict(click_outcome::not_known, "the conversation ended first");
    // With load read second and save third, a count of 2 means the reading stopped at load and
    // never reached save.
    if (*click.buttons_read < position) return verdict(click_outcome::not_done, "the program did not act on it");
    const bool earlier_state_held = !click.program_was_at_work;
    switch (click.which) {
    case button::predict:
        // A predict that switches the mode ends the reading at itself, so a count of 5 against
        // position 4 shows it was read and passed over.
        if (*click.buttons_read > position) {
            return verdict(click_outcome::no_change, "the program was in prediction mode already");
        }
        return verdict(click_outcome::done);
    case button::learn:
        // The last button read: only the working part tells.
        if (earlier_state_held) return verdict(click_outcome::not_known, "the program still showed an earlier display state");
        // A switch of mode would have kept the working part from running in this same step.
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
    // failed, which only an earlier display state still shown, or another
    // controller serving the next step, could hide.
    if (earlier_state_held) return verdict(click_outcome::not_known, "the program still showed an earlier display state");
    if (!click.next_step_at_work) return verdict(click_outcome::not_known, "the conversation ended first");
    const std::string shown = click.which == button::save ? "NET SAVED" : "NET LOADED";
    // A new controller starts with no display state, so one seen here is accepted without testing
    // the link; only a working step leaves open which controller served it.
    if (!*click.next_step_at_work) return verdict(click_outcome::done);
    const step_link& next = click.next_step;
    switch (doubt_of(next)) {
    case link_doubt::none: break;
    case link_doubt::unnumbered: return verdict(click_outcome::not_known, k_unnumbered);
    case link_doubt::counted_afresh:
        return verdict(click_outcome::not_known, "the program counted its steps afresh before the robot's next step: "
                                                 "another simulator ended the conversation");
    case link_doubt::numbered_zero:
        return verdict(click_outcome::not_known,
                       "the program numbered the robot's next step 0, as a new controller numbers its first");
    case link_doubt::room_for_steps:
        return verdict(click_outcome::not_known,
                       "the program may have run another simulator's steps before the robot's next step (up to " +
                           seconds_text(next.room) + " between them), which could have shown its " + shown +
                           " or ended the conversation");
    }
    return verdict(click_outcome::not_done, "the program showed no " + shown + "; its console says why");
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
