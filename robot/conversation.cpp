#include "robot/conversation.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "robot/message_types.h"

namespace robot {
namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::uint64_t k_progress_every = 100;
// A click waits at most this many steps for the program to finish showing
// the one before.
constexpr std::uint64_t k_most_steps_between_clicks = 50;
// A step that runs its working part raises the flag twice; one that holds a
// button's display state (or whose button acted) once.
constexpr int k_flags_of_a_working_step = 2;
// How often a wait looks at the clock and at Ctrl-C.
constexpr std::chrono::milliseconds k_wait_slice{100};

std::string joined(const std::vector<std::string>& words) {
    if (words.empty()) return "none";
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
    return text;
}

std::string number_text(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

conversation::conversation(int fd, const waits& limits, const std::atomic<int>& interrupts, output& out,
                           std::ostream& err)
    : fd(fd), reader(fd), limits(limits), interrupts(interrupts), out(out), err(err) {}

conversation::~conversation() {
    if (fd >= 0) ::close(fd);
}

bool conversation::lost(frame_reader::result result, const std::string& during) {
    switch (result) {
    case frame_reader::result::closed:
        failure = "the program closed the connection during " + during;
        if (reader.failure() != "closed") failure += " (" + reader.failure() + ")";
        break;
    case frame_reader::result::malformed:
        failure = "the program sent a frame out of bounds during " + during + " (" + reader.failure() + ")";
        break;
    default:
        failure = "receiving from the program failed during " + during + ": " + reader.failure();
        break;
    }
    return false;
}

bool conversation::send(std::uint32_t cmd_id, const bytes& payload, const std::string& during) {
    quiet_since = clock_type::now();
    if (send_frame(fd, cmd_id, payload)) return true;
    const int error = errno;
    failure = "the program closed the connection during " + during;
    if (error != 0) failure += std::string(" (") + std::strerror(error) + ")";
    return false;
}

frame_reader::result conversation::receive(frame& f, const std::string& during, bool closing) {
    const auto bound = closing ? limits.closing : limits.give_up;
    bool told = false;
    for (;;) {
        const auto silent = clock_type::now() - quiet_since;
        const int pressed = interrupts.load();
        if (pressed >= 2 || (pressed == 1 && silent >= limits.after_interrupt)) {
            failure = "gave up waiting for the program after Ctrl-C, during " + during;
            return frame_reader::result::failed;
        }
        if (silent >= bound) {
            failure = closing ? "the program did not close the connection within " + seconds_text(bound) + " after " + during
                              : "the program sent nothing for " + seconds_text(bound) + " during " + during + ": given up";
            return frame_reader::result::failed;
        }
        if (!closing && !told && silent >= limits.notice) {
            err << "kelvarom_robot: the program has sent nothing for " << seconds_text(limits.notice) << " during "
                << during << "; waiting up to " << seconds_text(bound) << " (Ctrl-C gives up)" << std::endl;
            told = true;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(bound - silent);
        const frame_reader::result result = reader.next(f, std::min(left, k_wait_slice));
        if (result == frame_reader::result::frame) {
            quiet_since = clock_type::now();
            return result;
        }
        if (result != frame_reader::result::nothing_yet) {
            lost(result, during);
            return result;
        }
    }
}

void conversation::note_request(const frame& f) {
    if (f.cmd_id == msg::print_text) {
        std::string text = text_of(f.payload);
        if (!text.empty()) last_text = std::move(text);
    } else if (f.cmd_id == msg::flag_on) {
        ++flags_raised;
    } else if (f.cmd_id == msg::read_object_byte && f.payload.size() >= 4) {
        const std::uint32_t id = le32_at(f.payload, 0);
        for (int b = 0; b < 5; ++b) {
            if (id == world.id_of(button_names[b])) buttons_read = std::max(buttons_read, b + 1);
        }
    } else if (f.cmd_id == msg::set_object_value) {
        if (const std::optional<object_setting> setting = world.setting_of(f)) {
            for (int wheel = 0; wheel < 4; ++wheel) {
                if (setting->name == motor_names[wheel]) wheels[wheel] = setting->value;
            }
        }
    }
}

bool conversation::serve_until(std::uint32_t last, const std::string& during) {
    for (;;) {
        frame f;
        if (receive(f, during, false) != frame_reader::result::frame) return false;
        if (f.cmd_id == last) return true;
        note_request(f);
        if (const std::optional<bytes> reply = world.reply_to(f)) {
            if (!send(msg::reply_value, *reply, during)) return false;
        }
    }
}

bool conversation::step() {
    std::optional<button> down;
    // As a person clicks: not while a button is still down, and not before
    // the program has shown what the last click did, so that each display
    // state is seen. The first step shows every button up, whatever an
    // earlier connection left down.
    const bool may_click =
        !button_down && (at_work || steps - last_click_step >= k_most_steps_between_clicks);
    if (!clicks.empty() && may_click) {
        down = clicks.front();
        clicks.pop_front();
        last_click_step = steps + 1;
        clicked.push_back(click_record{*down, at_work, std::nullopt, false, std::nullopt, false});
    }
    for (int b = 0; b < 5; ++b) world.set_button(button_names[b], down && static_cast<int>(*down) == b ? 1 : 0);
    // The program ends after the exit button's step: nothing to release.
    button_down = down.has_value() && *down != button::exit;

    const std::string during = "step " + std::to_string(steps + 1);
    last_text.clear();
    flags_raised = 0;
    buttons_read = 0;
    const auto began = clock_type::now();
    if (!send(msg::run_step, {}, during)) return false;
    if (!serve_until(msg::step_done, during)) return false;
    step_time += clock_type::now() - began;
    at_work = flags_raised >= k_flags_of_a_working_step;
    if (click_awaiting_next_step) {
        clicked[*click_awaiting_next_step].next_step_at_work = at_work;
        click_awaiting_next_step.reset();
    }
    if (down) {
        clicked.back().buttons_read = buttons_read;
        clicked.back().click_step_at_work = at_work;
        click_awaiting_next_step = clicked.size() - 1;
        if (*down == button::exit) exit_down = true;
    }
    if (!last_text.empty()) {
        auto counted = std::find_if(actions.begin(), actions.end(), [&](const auto& a) { return a.first == last_text; });
        if (counted == actions.end()) counted = actions.insert(actions.end(), {last_text, 0});
        ++counted->second;
    }
    world.set_step_number(world.step_number() + 1);
    ++steps;
    if (steps % k_progress_every == 0) {
        std::string line = "step " + std::to_string(steps) + ": wheels";
        for (const double wheel : wheels) line += ' ' + number_text("%g", wheel);
        out.line(line + ", \"" + printable(last_text) + '"');
    }
    return true;
}

bool conversation::finish_clicks() {
    while (!clicks.empty() || button_down) {
        if (!step()) return false;
    }
    return true;
}

bool conversation::release_clicks() {
    clicks.clear();
    return finish_clicks();
}

bool conversation::command(std::uint32_t code, const std::string& word) {
    const std::string during = "operator command " + std::to_string(code);
    if (!send(msg::set_operator_command, le32(code), during)) return false;
    if (!serve_until(msg::step_done, during)) return false;
    commands.push_back(word == "command" ? std::to_string(code) : word + " (" + std::to_string(code) + ")");
    return true;
}

bool conversation::wait_for_close(const std::string& after) {
    quiet_since = clock_type::now();
    for (;;) {
        frame f;
        const frame_reader::result result = receive(f, after, true);
        if (result == frame_reader::result::frame) continue;
        if (result != frame_reader::result::closed) return false;
        failure.clear();
        return true;
    }
}

bool conversation::end_conversation() {
    if (!send(msg::end_conversation, {}, "the end of the conversation")) return false;
    return wait_for_close("the end of the conversation");
}

bool conversation::wait_for_exit() {
    if (!wait_for_close("the exit button")) return false;
    for (click_record& click : clicked) {
        if (click.which == button::exit) click.program_closed = true;
    }
    return true;
}

void conversation::leave_open() {
    ::close(fd);
    fd = -1;
}

std::string conversation::clicks_not_done() const {
    std::vector<std::string> words;
    for (const click_record& click : clicked) {
        const click_outcome outcome = judge(click).outcome;
        if (outcome == click_outcome::not_done || outcome == click_outcome::not_known) {
            words.push_back(button_word(click.which));
        }
    }
    return words.empty() ? "" : joined(words);
}

void conversation::print_summary(const std::string& how_it_ended) {
    const double seconds = std::chrono::duration<double>(step_time).count();
    std::string line = "steps run: " + std::to_string(steps);
    if (steps > 0) {
        line += " (" + number_text("%.1f", seconds * 1000.0 / static_cast<double>(steps)) + " ms a step, " +
                number_text("%.1f", seconds) + " s in all)";
    }
    out.line(line);
    std::vector<std::string> counts;
    for (const auto& [text, count] : actions) counts.push_back(printable(text) + " " + std::to_string(count));
    out.line("actions: " + joined(counts));
    std::vector<std::string> buttons;
    for (const click_record& click : clicked) buttons.push_back(click_summary(click));
    out.line("buttons clicked: " + joined(buttons));
    out.line("operator commands sent: " + joined(commands));
    out.line("conversation: " + how_it_ended);
}

}  // namespace robot
