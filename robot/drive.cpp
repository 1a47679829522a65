#include "robot/drive.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "robot/connection.h"
#include "robot/output.h"

namespace robot {
namespace {

// As given, escaped and cut: a script may pass a host it did not write. An
// IPv6 address goes in brackets, unless given in them.
std::string address_text(const plan& p) {
    const std::string host = printable_head(p.host);
    const bool bracket = !p.host.starts_with('[') && p.host.find(':') != std::string::npos;
    return (bracket ? "[" + host + "]" : host) + ":" + std::to_string(p.port);
}

// How far the words got: the steps each number word ran, and whether the
// word `end` began (a Ctrl-C's end of the conversation is not the word's).
struct words_done {
    std::vector<std::uint32_t> steps;
    bool end_begun = false;
};

// How the run of the words ended, for the summary's last line; nothing when
// the conversation failed.
std::optional<std::string> run_words(const plan& p, interruption& stop, conversation& c, words_done& done) {
    const auto stopped = [&] { return stop.pressed() > 0; };
    // Nothing new begins: a button still down goes up, and the conversation
    // ends, unless the exit button's step has ended the program already.
    const auto interrupted = [&]() -> std::optional<std::string> {
        if (!c.release_clicks()) return std::nullopt;
        if (c.exit_clicked()) {
            if (!c.wait_for_exit()) return std::nullopt;
            return std::string("closed by the program, which ends (exit button)");
        }
        if (!c.end_conversation()) return std::nullopt;
        return std::string("ended after Ctrl-C (the program dropped its controller)");
    };
    // The output is gone: nobody sees what the robot does. It stops without
    // a button down and keeps the controller, as the words' end would; after
    // a second Ctrl-C it waits for nothing more.
    const auto output_lost = [&]() -> std::optional<std::string> {
        if (stop.pressed() < 2 && !c.release_clicks()) return std::nullopt;
        c.leave_open();
        return std::string("left open after a failed write");
    };
    // What the words so far asked for has acted, before a command, `end`,
    // the exit button (a click, which waits itself) or the end of the words;
    // before all but the last, the program has also shown the last click.
    const auto settle = [&](bool shown) {
        return c.finish_clicks() && (!shown || c.show_last_click()) && c.settle_command();
    };
    done.steps.assign(p.actions.size(), 0);
    if (p.actions.empty()) {
        while (!stopped()) {
            if (!c.step()) return std::nullopt;
            if (c.output_failed()) return output_lost();
        }
        return interrupted();
    }
    for (std::size_t i = 0; i < p.actions.size(); ++i) {
        const action& a = p.actions[i];
        if (stopped()) return interrupted();
        switch (a.what) {
        case action::kind::steps:
            for (std::uint32_t k = 0; k < a.number; ++k) {
                if (stopped()) return interrupted();
                if (!c.step()) return std::nullopt;
                ++done.steps[i];
                if (c.output_failed()) return output_lost();
            }
            break;
        case action::kind::press:
            c.click(a.which);
            break;
        case action::kind::command:
            // The program keeps one command, and a display state holds it.
            if (!settle(true) || !c.step_before_command(a.number)) return std::nullopt;
            if (c.output_failed()) return output_lost();
            if (stopped()) return interrupted();
            if (!c.command(a.number, a.word)) return std::nullopt;
            break;
        case action::kind::end:
            if (!settle(true)) return std::nullopt;
            if (c.output_failed()) return output_lost();
            if (stopped()) return interrupted();
            done.end_begun = true;
            if (!c.end_conversation()) return std::nullopt;
            return std::string("ended (the program dropped its controller)");
        }
    }
    if (!settle(false)) return std::nullopt;
    if (c.output_failed()) return output_lost();
    if (c.exit_clicked()) {
        if (!c.wait_for_exit()) return std::nullopt;
        return std::string("closed by the program, which ends (exit button)");
    }
    if (stopped()) return interrupted();
    c.leave_open();
    return std::string("left open (the program keeps its controller for the next connection)");
}

// The words that did not run, as written: "250 of 300 steps, save, end".
std::string words_not_run(const plan& p, const words_done& done, const conversation& c) {
    std::size_t clicks_begun = c.clicks_begun();
    const std::vector<conversation::command_progress> commands = c.commands_progress();
    std::size_t commands_begun = 0;
    std::string text;
    const auto add = [&](const std::string& word) { text += (text.empty() ? "" : ", ") + word; };
    for (std::size_t i = 0; i < p.actions.size(); ++i) {
        const action& a = p.actions[i];
        switch (a.what) {
        case action::kind::steps: {
            const std::uint32_t run = i < done.steps.size() ? done.steps[i] : 0;
            if (run == 0) add(a.word);
            else if (run < a.number) add(std::to_string(a.number - run) + " of " + a.word + " steps");
            break;
        }
        // Clicks go down, and commands are settled, in the words' order.
        case action::kind::press:
            if (clicks_begun > 0) --clicks_begun;
            else add(a.word);
            break;
        case action::kind::command: {
            const std::string word = a.word == "command" ? "command " + std::to_string(a.number) : a.word;
            if (commands_begun >= commands.size()) {
                add(word);
                break;
            }
            switch (commands[commands_begun++]) {
            case conversation::command_progress::settled: break;
            case conversation::command_progress::held: add(word + " (sent, but the program had not run it)"); break;
            case conversation::command_progress::unfinished: add(word + " (sent: the program may have taken it)"); break;
            }
            break;
        }
        case action::kind::end:
            if (!done.end_begun) add(a.word);
            else if (!c.end_acknowledged()) add(a.word + " (sent: the program may have taken it)");
            break;
        }
    }
    return text;
}

std::optional<long> milliseconds_in(std::string_view text) {
    long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
    return value;
}

}  // namespace

waits waits_from_environment() {
    waits limits;
    const char* set = std::getenv("KELVAROM_TEST_ROBOT_WAITS");
    if (set == nullptr) return limits;
    std::vector<long> values;
    std::string_view text(set);
    for (;;) {
        const std::size_t comma = text.find(',');
        const std::optional<long> value = milliseconds_in(text.substr(0, comma));
        if (!value) return limits;
        values.push_back(*value);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
    if (values.size() != 2 && values.size() != 4 && values.size() != 5) return limits;
    limits.notice = std::chrono::milliseconds(values[0]);
    limits.give_up = std::chrono::milliseconds(values[1]);
    if (values.size() >= 4) {
        limits.after_interrupt = std::chrono::milliseconds(values[2]);
        limits.interrupt_most = std::chrono::milliseconds(values[3]);
    }
    if (values.size() == 5) limits.closing = std::chrono::milliseconds(values[4]);
    return limits;
}

int drive(const plan& p, const waits& limits, interruption& stop, output& out, output& err) {
    std::string why;
    using clock = std::chrono::steady_clock;
    const auto began = clock::now();
    // Each part of the connect, the name lookup and the connect proper, is
    // told once it has waited for the notice's time; both are given up by
    // one bound.
    std::optional<connect_phase> waiting_for;
    clock::time_point part_began;
    bool told = false;
    const int fd = connect_tcp(p.host, p.port, why, [&](const connect_progress& progress, std::string& reason) {
        // A Ctrl-C gives the connect up at once, so no notice names it.
        if (stop.pressed() > 0) {
            reason = "given up after Ctrl-C";
            return true;
        }
        const auto now = clock::now();
        const connect_phase phase = progress.phase;
        if (waiting_for != phase) {
            waiting_for = phase;
            part_began = now;
            told = false;
        }
        const bool looking_up = phase == connect_phase::looking_up;
        if (!told && now - part_began >= limits.notice) {
            told = true;
            // A name's addresses: those still waited on.
            const std::string waiting = waiting_text(progress);
            const std::string addresses = waiting.empty() ? "" : " (" + waiting + ")";
            const std::string bound = "giving up " + seconds_text(limits.give_up) + " after the robot began to connect";
            err.line(looking_up ? "kelvarom_robot: the name lookup of " + printable_head(p.host) + " has not answered for " +
                                      seconds_text(limits.notice) + "; " + bound +
                                      ", or when the system's resolver gives up (Ctrl-C gives up at once)"
                                : "kelvarom_robot: no answer from " + address_text(p) + " for " +
                                      seconds_text(limits.notice) + addresses + "; " + bound + " (Ctrl-C gives up at once)");
        }
        if (now - began < limits.give_up) return false;
        reason = (looking_up ? "the name lookup did not answer within " : "no answer within ") + seconds_text(limits.give_up);
        return true;
    });
    if (fd < 0) {
        err.line("kelvarom_robot: cannot connect to " + address_text(p) + ": " + printable(why));
        return not_all_done;
    }
    conversation c(fd, limits, stop, out, err);
    if (!out.line("connected to " + address_text(p))) {
        err.line("kelvarom_robot: writing standard output failed: " + out.failure());
        return not_all_done;
    }
    words_done done;
    const std::optional<std::string> ended = run_words(p, stop, c, done);
    // The conversation is over: a Ctrl-C from now on only ends a write.
    stop.tell_on(err, "");
    const std::string not_run = words_not_run(p, done, c);
    if (!ended) {
        err.line("kelvarom_robot: " + printable(c.failure));
        c.print_summary(not_run, c.end_acknowledged()
                                     ? "ended (the program acknowledged the end, but did not close the connection)"
                                     : "lost");
        return not_all_done;
    }
    if (c.output_failed()) {
        err.line("kelvarom_robot: writing standard output failed: " + out.failure() + "; stopped after step " +
                 std::to_string(c.last_step()) + (c.button_still_down() ? " with a button down" : " with no button down") +
                 ", the connection left open");
        return not_all_done;
    }
    c.print_summary(not_run, *ended);
    if (c.output_failed()) {
        err.line("kelvarom_robot: writing standard output failed: " + out.failure());
        return not_all_done;
    }
    std::vector<std::string> reasons;
    if (!not_run.empty()) reasons.push_back("words not run after Ctrl-C: " + not_run);
    if (const std::string clicks = c.clicks_not_done(); !clicks.empty()) reasons.push_back("clicks not done: " + clicks);
    if (const std::string clicks = c.clicks_not_known(); !clicks.empty()) {
        reasons.push_back("clicks not known to be done: " + clicks);
    }
    if (const std::string commands = c.commands_not_done(); !commands.empty()) {
        reasons.push_back("operator commands not done: " + commands);
    }
    if (const std::string commands = c.commands_not_known(); !commands.empty()) {
        reasons.push_back("operator commands not known to be run: " + commands);
    }
    if (reasons.empty()) return all_done;
    std::string line = "kelvarom_robot:";
    for (const std::string& reason : reasons) line += (line.back() == ':' ? " " : "; ") + reason;
    err.line(line);
    return not_all_done;
}

}  // namespace robot
