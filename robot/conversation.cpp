#include "robot/conversation.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "robot/message_types.h"

namespace robot {
namespace {

using clock_type = std::chrono::steady_clock;

constexpr std::uint64_t k_progress_every = 100;
// A step that runs its working part raises the flag twice; one that holds a
// button's display state (or whose button acted) once.
constexpr int k_flags_of_a_working_step = 2;
// The most of a text of the program that is kept, and the most texts that
// the summary names: the program has a handful of actions, each a short name.
constexpr std::size_t k_text_kept = 100;
constexpr std::size_t k_actions_named = 20;
// The text with which each step begins: its number as the program counts.
constexpr std::string_view k_step_number_text = "--> step nr: ";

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

conversation::conversation(int fd, const waits& limits, interruption& stop, output& out, output& err)
    : fd(fd), reader(fd), limits(limits), stop(stop), out(out), err(err) {
    stop.give_up_after(limits.interrupt_most);
    stop.tell_on(err, [this] { return interrupt_notice(); });
}

conversation::~conversation() {
    stop.tell_on(err, "");
    if (fd >= 0) ::close(fd);
}

void conversation::begin(std::string during, bool closing) {
    now_on = exchange{.during = std::move(during), .began = clock::now(), .closing = closing};
    last_progress = now_on.began;
    first_heard.reset();
}

bool conversation::lost(frame_reader::result result) {
    const std::string during = exchange_name();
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

bool conversation::send(std::uint32_t cmd_id, const bytes& payload) {
    const bytes whole = frame_bytes(cmd_id, payload);
    last_sent = clock::now();
    std::size_t sent = 0;
    while (sent < whole.size()) {
        const ssize_t n = ::send(fd, whole.data() + sent, whole.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            last_progress = clock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!await(POLLOUT)) return false;
            continue;
        }
        failure = "the program closed the connection during " + exchange_name();
        if (n < 0) failure += std::string(" (") + std::strerror(errno) + ")";
        return false;
    }
    return true;
}

frame_reader::result conversation::receive(frame& f) {
    for (;;) {
        frame_reader::result result = reader.take(f);
        if (result == frame_reader::result::frame) return result;
        if (result == frame_reader::result::nothing_yet) {
            if (!await(POLLIN)) return frame_reader::result::failed;
            std::size_t got = 0;
            result = reader.receive_available(got);
            if (got > 0) {
                last_progress = clock::now();
                now_on.heard = true;
            }
            if (result == frame_reader::result::nothing_yet) continue;
        }
        lost(result);
        return result;
    }
}

void conversation::note_request(const frame& f) {
    if (f.cmd_id == msg::print_text) {
        // The program's texts are short names; a longer one is shown by its
        // head, so that no text of a program can swell the robot's lines.
        const bytes& p = f.payload;
        const auto end = std::find(p.begin(), p.begin() + static_cast<std::ptrdiff_t>(std::min(p.size(), k_text_kept + 1)),
                                   std::uint8_t{0});
        if (end != p.begin()) {
            last_text.assign(p.begin(), end);
            if (last_text.size() > k_text_kept) last_text.replace(k_text_kept, std::string::npos, "...");
        }
        if (!number_shown && std::string_view(last_text).starts_with(k_step_number_text)) {
            const char* digits = last_text.data() + k_step_number_text.size();
            const char* text_end = last_text.data() + last_text.size();
            std::int32_t number = 0;
            const auto [parsed, error] = std::from_chars(digits, text_end, number);
            if (error == std::errc() && parsed == text_end) number_shown = number;
        }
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

bool conversation::serve_until_done() {
    for (;;) {
        frame f;
        if (receive(f) != frame_reader::result::frame) return false;
        if (!first_heard) first_heard = clock::now();
        if (f.cmd_id == msg::step_done) return true;
        note_request(f);
        if (const std::optional<bytes> reply = world.reply_to(f)) {
            if (!send(msg::reply_value, *reply)) return false;
        }
    }
}

bool conversation::step() {
    std::optional<button> down;
    // As a person clicks: not while a button is still down, and not before
    // the program has shown what the last click did, so that each display
    // state is seen. The first step shows every button up, whatever an
    // earlier connection left down. Not before the command sent before has
    // run either: the click's display state would hold it, and the exit
    // button's step end the program.
    const bool may_click =
        !button_down && (at_work || steps - last_click_step >= most_display_steps) && !commands.awaiting();
    if (!clicks.empty() && may_click && stop.pressed() == 0) {
        down = clicks.front();
        clicks.pop_front();
        last_click_step = steps + 1;
        clicked.push_back(click_record{.which = *down, .program_was_at_work = at_work});
    }
    for (int b = 0; b < 5; ++b) world.set_button(button_names[b], down && static_cast<int>(*down) == b ? 1 : 0);
    // The program ends after the exit button's step: nothing to release.
    button_down = down.has_value() && *down != button::exit;

    begin("step", false);
    // Until the program shows the step's number: the one after its number
    // for the step before, as it counts while its controller lives.
    now_on.step_number = steps == 0 ? world.step_number()
                                    : static_cast<std::int32_t>(static_cast<std::uint32_t>(last_step_number) + 1);
    last_text.clear();
    flags_raised = 0;
    buttons_read = 0;
    number_shown.reset();
    const auto began = now_on.began;
    if (!send(msg::run_step, {})) return false;
    if (!serve_until_done()) return false;
    now_on.finished = true;
    step_time += clock::now() - began;
    at_work = flags_raised >= k_flags_of_a_working_step;
    // Other simulators' commands can have run only between the program's
    // end of the exchange before and its first frame of this step.
    step_link link{.shown_before = number_shown_before, .shown = number_shown};
    if (program_done_by) {
        link.room = std::max(std::chrono::duration_cast<std::chrono::milliseconds>(*first_heard - *program_done_by),
                             std::chrono::milliseconds{0});
    }
    number_shown_before = number_shown;
    program_done_by = last_sent + shortest_step;
    if (click_awaiting_next_step) {
        click_record& click = clicked[*click_awaiting_next_step];
        click.next_step_at_work = at_work;
        click.next_step = link;
        click_awaiting_next_step.reset();
    }
    if (down) {
        clicked.back().buttons_read = buttons_read;
        clicked.back().click_step_at_work = at_work;
        click_awaiting_next_step = clicked.size() - 1;
        if (*down == button::exit) exit_down = true;
    }
    commands.after_step({.at_work = at_work, .link = link});
    if (!last_text.empty()) {
        auto counted = std::find_if(actions.begin(), actions.end(), [&](const auto& a) { return a.first == last_text; });
        if (counted != actions.end()) {
            ++counted->second;
        } else if (actions.size() < k_actions_named) {
            actions.push_back({last_text, 1});
        } else {
            ++other_actions;
        }
    }
    world.set_step_number(world.step_number() + 1);
    ++steps;
    last_step_number = number_shown.value_or(*now_on.step_number);
    if (steps % k_progress_every == 0) {
        std::string line = "step " + std::to_string(last_step_number) + ": wheels";
        for (const double wheel : wheels) line += ' ' + number_text("%g", wheel);
        out.line(line + ", \"" + printable(last_text) + '"');
    }
    return true;
}

bool conversation::finish_clicks() {
    while (button_down || (!clicks.empty() && stop.pressed() == 0)) {
        if (!step()) return false;
    }
    return true;
}

bool conversation::show_last_click() {
    // The first working step after the click, or the click's own when the
    // program did not act on it.
    while (!clicked.empty() && !at_work && steps - last_click_step < most_display_steps && stop.pressed() == 0) {
        if (!step()) return false;
    }
    return true;
}

bool conversation::release_clicks() {
    clicks.clear();
    return finish_clicks();
}

bool conversation::settle_command() {
    while (commands.awaiting() && stop.pressed() == 0) {
        if (!step()) return false;
    }
    return true;
}

bool conversation::step_before_command(std::uint32_t code) {
    if (steps == 0 && !step()) return false;
    if (!forces(code)) return true;
    for (std::uint64_t waited = 0; waited < most_waiting_steps && stop.pressed() == 0 && !out.failed(); ++waited) {
        // The program's numbers wrap as its count of steps does.
        const auto next = static_cast<std::int32_t>(static_cast<std::uint32_t>(last_step_number) + 1);
        if (next >= first_main_step) break;
        if (!step()) return false;
    }
    return true;
}

bool conversation::command(std::uint32_t code, const std::string& word) {
    begin("operator command " + std::to_string(code), false);
    commands.sent(code, word);
    if (!send(msg::set_operator_command, le32(code))) return false;
    // The program took it once it had it: when it ended the exchange.
    program_done_by = last_sent;
    if (!serve_until_done()) return false;
    now_on.finished = true;
    commands.taken();
    return true;
}

bool conversation::wait_for_close() {
    for (;;) {
        frame f;
        const frame_reader::result result = receive(f);
        if (result == frame_reader::result::frame) {
            if (end_went_out && f.cmd_id == msg::ack) end_taken = true;
            continue;
        }
        if (result != frame_reader::result::closed) return false;
        now_on.finished = true;
        failure.clear();
        return true;
    }
}

bool conversation::end_conversation() {
    begin("the end of the conversation", true);
    end_went_out = true;
    return send(msg::end_conversation, {}) && wait_for_close();
}

bool conversation::wait_for_exit() {
    begin("the exit button's step", true);
    if (!wait_for_close()) return false;
    for (click_record& click : clicked) {
        if (click.which == button::exit) click.program_closed = true;
    }
    return true;
}

void conversation::leave_open() {
    ::close(fd);
    fd = -1;
}

std::vector<conversation::command_progress> conversation::commands_progress() const {
    return commands.progress_of_each();
}

std::string conversation::commands_not_known() const {
    const std::vector<std::string> words = commands.not_known();
    return words.empty() ? "" : joined(words);
}

std::string conversation::commands_not_done() const {
    const std::vector<std::string> words = commands.not_done();
    return words.empty() ? "" : joined(words);
}

std::string conversation::clicks_not_done() const {
    std::vector<std::string> words;
    for (const click_record& click : clicked) {
        if (judge(click).outcome == click_outcome::not_done) words.push_back(button_word(click.which));
    }
    return words.empty() ? "" : joined(words);
}

std::string conversation::clicks_not_known() const {
    std::vector<std::string> words;
    for (const click_record& click : clicked) {
        if (judge(click).outcome == click_outcome::not_known) words.push_back(button_word(click.which));
    }
    return words.empty() ? "" : joined(words);
}

void conversation::print_summary(const std::string& words_not_run, const std::string& how_it_ended) {
    const double seconds = std::chrono::duration<double>(step_time).count();
    std::string line = "steps run: " + std::to_string(steps);
    if (steps > 0) {
        line += " (" + number_text("%.1f", seconds * 1000.0 / static_cast<double>(steps)) + " ms a step, " +
                number_text("%.1f", seconds) + " s in all)";
    }
    out.line(line);
    std::vector<std::string> counts;
    for (const auto& [text, count] : actions) counts.push_back(printable(text) + " " + std::to_string(count));
    if (other_actions > 0) counts.push_back("(other texts) " + std::to_string(other_actions));
    out.line("actions: " + joined(counts));
    std::vector<std::string> buttons;
    for (const click_record& click : clicked) buttons.push_back(click_summary(click));
    out.line("buttons clicked: " + joined(buttons));
    out.line("operator commands sent: " + joined(commands.summary()));
    if (!words_not_run.empty()) out.line("words not run: " + words_not_run);
    out.line("conversation: " + how_it_ended);
}

}  // namespace robot
