/*
 * Follows operator commands from being sent to a final verdict. Sending appends a record, a
 * finished exchange makes the newest record the one held, and the robot's later steps are judged
 * against it until one settles it or the wait runs out. The reports read the same records in
 * sending order and change nothing.
 */
#include "robot/commands.h"

namespace robot {

void command_log::sent(std::uint32_t code, const std::string& word) {
    const std::string number = std::to_string(code);
    records.push_back({.shown = word == "command" ? number : word + " (" + number + ")", .forcing = forces(code)});
}

void command_log::taken() {
    records.back().taken = true;
    // An index, since a later push_back can move the records; sent() must have come first, as
    // back() needs a record.
    held = records.size() - 1;
    steps_since_taken = 0;
}

void command_log::after_step(const step_seen& step) {
    if (!held) return;
    // The working part runs the command first; a display state holds it.
    // A new controller has none: the robot's went with the old one, unless
    // it came after it and made the new one.
    record& awaiting = records[*held];
    // The first doubt stays: after 7 then 3, a following 4 links cleanly, yet the command may have
    // gone with the old controller.
    if (!awaiting.doubted && doubt_of(step.link) != link_doubt::none) awaiting.doubted = step.link;
    if (step.at_work && awaiting.doubted) {
        awaiting.not_known = command_doubt(*awaiting.doubted);
        held.reset();
    } else if (step.at_work) {
        // Shown: a step without its number is in doubt.
        const std::int32_t number = step.link.shown.value_or(0);
        if (awaiting.forcing && number < first_main_step) {
            awaiting.not_done = "the program ran it in step " + std::to_string(number) +
                                ", and a controller's steps below " + std::to_string(first_main_step) + " only wait";
        } else {
            awaiting.run = true;
            awaiting.run_in = number;
        }
        held.reset();
    } else if (++steps_since_taken >= most_display_steps) {
        // Reached on the 50th step without a working part; a 50th step that works is still judged
        // above.
        awaiting.not_known = "the program ran no working step within " + std::to_string(most_display_steps) + " steps";
        held.reset();
    }
}

std::vector<command_log::progress> command_log::progress_of_each() const {
    std::vector<progress> each;
    for (const record& r : records) {
        // The verdicts are tested first because a settled command still has taken set.
        each.push_back(r.run || !r.not_known.empty() || !r.not_done.empty() ? progress::settled
                       : r.taken                     ? progress::held
                                                     : progress::unfinished);
    }
    return each;
}

std::vector<std::string> command_log::summary() const {
    std::vector<std::string> entries;
    for (const record& r : records) {
        // A command not yet settled passes none of the three tests and gets no entry.
        if (r.run) entries.push_back(r.forcing ? r.shown + " in step " + std::to_string(*r.run_in) : r.shown);
        if (!r.not_known.empty()) entries.push_back(r.shown + " (not known: " + r.not_known + ")");
        if (!r.not_done.empty()) entries.push_back(r.shown + " (not done: " + r.not_done + ")");
    }
    return entries;
}

std::vector<std::string> command_log::not_known() const {
    std::vector<std::string> words;
    for (const record& r : records) {
        if (!r.not_known.empty()) words.push_back(r.shown);
    }
    return words;
}

std::vector<std::string> command_log::not_done() const {
    std::vector<std::string> words;
    for (const record& r : records) {
        if (!r.not_done.empty()) words.push_back(r.shown);
    }
    return words;
}

}  // namespace robot
