// The bounds of a conversation's waits, and the notices that name them
// (conversation.h says which waits have which bounds).
#include <poll.h>

#include <algorithm>

#include "robot/conversation.h"
#include "robot/ready_wait.h"

namespace robot {
namespace {

// How often a wait looks at the clock and at Ctrl-C.
constexpr std::chrono::milliseconds k_wait_slice{100};

}  // namespace

std::string conversation::exchange_name() const {
    return now_on.step_number ? "step " + std::to_string(number_shown.value_or(*now_on.step_number)) : now_on.during;
}

std::chrono::milliseconds conversation::own_bound() const { return now_on.closing ? limits.closing : limits.give_up; }

std::string conversation::interrupt_notice() const {
    const bool under_way = !now_on.during.empty() && !now_on.finished;
    std::string text = "\nkelvarom_robot: ";
    // Held by its own output, the robot waits for no program: only the
    // bound after the Ctrl-C ends that wait, the conversation then left.
    if (out.held()) {
        return text + "standard output is held by its reader; the conversation ends once it reads on, or the robot " +
               "gives up " + seconds_text(limits.interrupt_most) +
               " after the Ctrl-C, leaving the connection open (Ctrl-C again gives up at once)";
    }
    if (under_way && now_on.closing) {
        text += "waiting for the program to close the connection";
    } else {
        text += "ending the conversation";
        if (under_way) text += " after " + exchange_name();
    }
    return text + "; giving up once the program is idle for " + seconds_text(limits.after_interrupt) + ", or " +
           bound_after_interrupt() + " (Ctrl-C again gives up at once)";
}

std::string conversation::bound_after_interrupt() const {
    const std::string after_ctrl_c = seconds_text(limits.interrupt_most) + " after the Ctrl-C";
    const std::optional<clock::time_point> interrupted = stop.first_seen();
    if (now_on.during.empty() || now_on.finished || !interrupted ||
        *interrupted + limits.interrupt_most <= now_on.began + own_bound()) {
        return after_ctrl_c;
    }
    return seconds_text(own_bound()) + " after " + exchange_name() + (now_on.closing ? "" : " began");
}

std::string conversation::bounds_of_the_wait() const {
    if (stop.first_seen()) {
        return "giving up once the program is idle for " + seconds_text(limits.after_interrupt) + ", or " + bound_after_interrupt() +
               " (Ctrl-C again gives up at once)";
    }
    return "giving up " + seconds_text(own_bound()) + " after " + exchange_name() + (now_on.closing ? "" : " began") +
           " (Ctrl-C gives up once the program is idle for " + seconds_text(limits.after_interrupt) + ", or " +
           seconds_text(limits.interrupt_most) + " after the Ctrl-C)";
}

std::optional<std::chrono::milliseconds> conversation::verdict(short events) {
    const auto now = clock::now();
    const auto elapsed = now - now_on.began;
    const std::string during = exchange_name();
    const int pressed = stop.pressed();
    // Idle since the Ctrl-C at the earliest: a program silent before it has
    // its full time after it.
    if (pressed >= 2 || (pressed == 1 && (now - std::max(last_progress, *stop.first_seen()) >= limits.after_interrupt ||
                                          stop.past_bound()))) {
        // The bound after the Ctrl-C may have gone by while the robot's own
        // output held it: that is no program's silence.
        const bool idle = pressed == 1 && now - std::max(last_progress, *stop.first_seen()) >= limits.after_interrupt;
        failure = pressed >= 2 || idle ? "gave up waiting for the program after Ctrl-C, during " + during
                                       : "gave up " + seconds_text(limits.interrupt_most) + " after Ctrl-C, during " + during;
        return std::nullopt;
    }
    // What holds the exchange up: a program that was asked and says nothing,
    // one that takes nothing more, or one that talks on without ending it.
    const bool silent = (events & POLLIN) != 0 && !now_on.heard;
    const bool not_reading = (events & POLLOUT) != 0;
    if (elapsed >= own_bound()) {
        if (now_on.closing) {
            failure = "the program did not close the connection within " + seconds_text(limits.closing) + " after " + during;
            return std::nullopt;
        }
        failure = silent ? "the program sent nothing for " + seconds_text(limits.give_up) + " during " + during
                         : "the program did not finish " + during + " within " + seconds_text(limits.give_up) +
                               (not_reading ? " (it stopped reading)" : "");
        failure += ": given up";
        return std::nullopt;
    }
    if (!now_on.told && elapsed >= limits.notice) {
        now_on.told = true;
        // Whether the program still reads is not told: a robot answering a
        // flood of requests is a moment from being held by it.
        std::string held;
        if (now_on.closing) {
            held = "the program has not closed the connection " + seconds_text(limits.notice) + " after " + during;
        } else if (silent) {
            held = "the program has sent nothing for " + seconds_text(limits.notice) + " during " + during;
        } else {
            held = "the program has not finished " + during + " after " + seconds_text(limits.notice);
        }
        err.line("kelvarom_robot: " + held + "; " + bounds_of_the_wait());
    }
    return k_wait_slice;
}

bool conversation::await(short events) {
    return wait_ready(fd, events, [&] { return verdict(events); });
}
}  // namespace robot
