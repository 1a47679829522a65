#include "robot/drive.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "robot/connection.h"
#include "robot/message_types.h"
#include "robot/scene.h"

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

// One conversation with the program over a connected socket.
class conversation {
public:
    conversation(int fd, std::ostream& out) : fd(fd), reader(fd), out(out) {}
    ~conversation() {
        if (fd >= 0) ::close(fd);
    }
    conversation(const conversation&) = delete;
    conversation& operator=(const conversation&) = delete;

    // Each returns false when the conversation cannot go on; `failure` then
    // says why.
    bool step();
    bool command(std::uint32_t code, const std::string& word);
    // Steps until every click has been down for a step and up for the next.
    bool finish_clicks() {
        while (!clicks.empty() || button_down) {
            if (!step()) return false;
        }
        return true;
    }
    // After a Ctrl-C: clicks not yet begun are dropped; one still down is
    // released.
    bool release_clicks() {
        clicks.clear();
        return finish_clicks();
    }
    bool end_conversation();
    bool wait_for_exit();
    void leave_open();

    void click(button which) { clicks.push_back(which); }
    bool exit_clicked() const { return exit_down; }
    void print_summary(const std::string& how_it_ended) const;

    std::string failure;

private:
    // Serves frames until one of type `last` has come, answering the data
    // requests; `during` names what runs, for a failure.
    bool serve_until(std::uint32_t last, const std::string& during);
    bool lost(frame_reader::result result, const std::string& during);
    bool send_failed(const std::string& during);
    bool wait_for_close(const std::string& after);

    int fd;
    frame_reader reader;
    std::ostream& out;
    scene world;
    std::deque<button> clicks;
    bool button_down = false;
    // Whether the last step ran its working part: the program shows no
    // button's state.
    bool at_work = true;
    std::uint64_t last_click_step = 0;
    int flags_raised = 0;
    bool exit_down = false;
    std::uint64_t steps = 0;
    clock_type::duration step_time{};
    double wheels[4] = {0.0, 0.0, 0.0, 0.0};
    std::string last_text;
    // Each step's last text, the action the program drove: how many steps
    // ended with it, in the order they first came.
    std::vector<std::pair<std::string, std::uint64_t>> actions;
    std::vector<std::string> clicked;
    std::vector<std::string> commands;
};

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

bool conversation::send_failed(const std::string& during) {
    const int error = errno;
    failure = "the program closed the connection during " + during;
    if (error != 0) failure += std::string(" (") + std::strerror(error) + ")";
    return false;
}

bool conversation::serve_until(std::uint32_t last, const std::string& during) {
    for (;;) {
        frame f;
        const frame_reader::result result = reader.next(f);
        if (result != frame_reader::result::frame) return lost(result, during);
        if (f.cmd_id == last) return true;
        if (const std::optional<bytes> reply = world.reply_to(f)) {
            if (!send_frame(fd, msg::reply_value, *reply)) return send_failed(during);
            continue;
        }
        if (f.cmd_id == msg::print_text) {
            std::string text = text_of(f.payload);
            if (!text.empty()) last_text = std::move(text);
        } else if (f.cmd_id == msg::flag_on) {
            ++flags_raised;
        } else if (f.cmd_id == msg::set_object_value) {
            if (const std::optional<object_setting> setting = world.setting_of(f)) {
                for (int wheel = 0; wheel < 4; ++wheel) {
                    if (setting->name == motor_names[wheel]) wheels[wheel] = setting->value;
                }
            }
        }
    }
}

bool conversation::step() {
    std::optional<button> down;
    // As a person clicks: not while a button is still down, and not before
    // the program has shown what the last click did, so that each display
    // state is seen.
    const bool may_click =
        !button_down && (at_work || steps - last_click_step >= k_most_steps_between_clicks);
    if (!clicks.empty() && may_click) {
        down = clicks.front();
        clicks.pop_front();
        last_click_step = steps + 1;
    }
    for (int b = 0; b < 5; ++b) world.set_button(button_names[b], down && static_cast<int>(*down) == b ? 1 : 0);
    // The program ends after the exit button's step: nothing to release.
    button_down = down.has_value() && *down != button::exit;

    const std::string during = "step " + std::to_string(steps + 1);
    last_text.clear();
    flags_raised = 0;
    const auto began = clock_type::now();
    if (!send_frame(fd, msg::run_step)) return send_failed(during);
    if (!serve_until(msg::step_done, during)) return false;
    step_time += clock_type::now() - began;
    at_work = flags_raised >= k_flags_of_a_working_step;
    if (!last_text.empty()) {
        auto counted = std::find_if(actions.begin(), actions.end(), [&](const auto& a) { return a.first == last_text; });
        if (counted == actions.end()) counted = actions.insert(actions.end(), {last_text, 0});
        ++counted->second;
    }
    world.set_step_number(world.step_number() + 1);
    ++steps;
    if (down) {
        clicked.push_back(button_word(*down));
        if (*down == button::exit) exit_down = true;
    }
    if (steps % k_progress_every == 0) {
        out << "step " << steps << ": wheels";
        for (const double wheel : wheels) out << ' ' << number_text("%g", wheel);
        out << ", \"" << last_text << '"' << std::endl;
    }
    return true;
}

bool conversation::command(std::uint32_t code, const std::string& word) {
    const std::string during = "operator command " + std::to_string(code);
    if (!send_frame(fd, msg::set_operator_command, le32(code))) return send_failed(during);
    if (!serve_until(msg::step_done, during)) return false;
    commands.push_back(word == "command" ? std::to_string(code) : word + " (" + std::to_string(code) + ")");
    return true;
}

bool conversation::wait_for_close(const std::string& after) {
    const timeval limit{closing_wait_seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    for (;;) {
        frame f;
        const frame_reader::result result = reader.next(f);
        if (result == frame_reader::result::frame) continue;
        if (result == frame_reader::result::closed) return true;
        failure = "the program did not close the connection within " + std::to_string(closing_wait_seconds) +
                  " s after " + after + " (" + reader.failure() + ")";
        return false;
    }
}

bool conversation::end_conversation() {
    if (!send_frame(fd, msg::end_conversation)) return send_failed("the end of the conversation");
    return wait_for_close("the end of the conversation");
}

bool conversation::wait_for_exit() { return wait_for_close("the exit button"); }

void conversation::leave_open() {
    ::close(fd);
    fd = -1;
}

void conversation::print_summary(const std::string& how_it_ended) const {
    const double seconds = std::chrono::duration<double>(step_time).count();
    out << "steps run: " << steps;
    if (steps > 0) {
        out << " (" << number_text("%.1f", seconds * 1000.0 / static_cast<double>(steps)) << " ms a step, "
            << number_text("%.1f", seconds) << " s in all)";
    }
    std::vector<std::string> counts;
    for (const auto& [text, count] : actions) counts.push_back(text + " " + std::to_string(count));
    out << "\nactions: " << joined(counts) << "\nbuttons clicked: " << joined(clicked) << "\noperator commands sent: " << joined(commands)
        << "\nconversation: " << how_it_ended << std::endl;
}

std::string address_text(const plan& p) {
    const std::string host = p.host.find(':') != std::string::npos ? "[" + p.host + "]" : p.host;
    return host + ":" + std::to_string(p.port);
}

// Runs the words on a connected conversation; the summary's last line, or
// nothing when the conversation failed.
std::optional<std::string> run_words(const plan& p, const std::atomic<bool>& stop, conversation& c) {
    const auto interrupted = [&]() -> std::optional<std::string> {
        if (!c.release_clicks() || !c.end_conversation()) return std::nullopt;
        return std::string("ended after Ctrl-C (the program dropped its controller)");
    };
    if (p.actions.empty()) {
        while (!stop) {
            if (!c.step()) return std::nullopt;
        }
        return interrupted();
    }
    for (const action& a : p.actions) {
        switch (a.what) {
        case action::kind::steps:
            for (std::uint32_t i = 0; i < a.number; ++i) {
                if (stop) return interrupted();
                if (!c.step()) return std::nullopt;
            }
            break;
        case action::kind::press:
            c.click(a.which);
            break;
        case action::kind::command:
            if (stop) return interrupted();
            if (!c.command(a.number, a.word)) return std::nullopt;
            break;
        case action::kind::end:
            if (stop) return interrupted();
            if (!c.finish_clicks() || !c.end_conversation()) return std::nullopt;
            return std::string("ended (the program dropped its controller)");
        }
    }
    if (!c.exit_clicked()) {
        if (stop) return interrupted();
        if (!c.finish_clicks()) return std::nullopt;
    }
    if (c.exit_clicked()) {
        if (!c.wait_for_exit()) return std::nullopt;
        return std::string("closed by the program, which ends (exit button)");
    }
    c.leave_open();
    return std::string("left open (the program keeps its controller for the next connection)");
}

}  // namespace

int drive(const plan& p, const std::atomic<bool>& stop, std::ostream& out, std::ostream& err) {
    std::string why;
    const int fd = connect_tcp(p.host, p.port, why);
    if (fd < 0) {
        err << "kelvarom_robot: cannot connect to " << address_text(p) << ": " << why << std::endl;
        return connection_failed;
    }
    out << "connected to " << address_text(p) << std::endl;
    conversation c(fd, out);
    const std::optional<std::string> ended = run_words(p, stop, c);
    if (!ended) {
        err << "kelvarom_robot: " << c.failure << std::endl;
        c.print_summary("lost");
        return connection_failed;
    }
    c.print_summary(*ended);
    return every_step_answered;
}

}  // namespace robot
