#include "robot/drive.h"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "robot/connection.h"

namespace robot {
namespace {

std::string address_text(const plan& p) {
    const std::string host = p.host.find(':') != std::string::npos ? "[" + p.host + "]" : p.host;
    return host + ":" + std::to_string(p.port);
}

// How the run of the words ended, for the summary's last line; nothing when
// the conversation failed.
std::optional<std::string> run_words(const plan& p, const std::atomic<int>& interrupts, conversation& c) {
    const auto interrupted = [&]() -> std::optional<std::string> {
        if (!c.release_clicks() || !c.end_conversation()) return std::nullopt;
        return std::string("ended after Ctrl-C (the program dropped its controller)");
    };
    // The output is gone: nobody sees what the robot does. It stops without
    // a button down and keeps the controller, as the words' end would.
    const auto output_lost = [&]() -> std::optional<std::string> {
        if (!c.release_clicks()) return std::nullopt;
        c.leave_open();
        return std::string("left open after a failed write");
    };
    const auto stop = [&] { return interrupts.load() > 0; };
    if (p.actions.empty()) {
        while (!stop()) {
            if (!c.step()) return std::nullopt;
            if (c.output_failed()) return output_lost();
        }
        return interrupted();
    }
    for (const action& a : p.actions) {
        switch (a.what) {
        case action::kind::steps:
            for (std::uint32_t i = 0; i < a.number; ++i) {
                if (stop()) return interrupted();
                if (!c.step()) return std::nullopt;
                if (c.output_failed()) return output_lost();
            }
            break;
        case action::kind::press:
            c.click(a.which);
            break;
        case action::kind::command:
            if (stop()) return interrupted();
            if (!c.command(a.number, a.word)) return std::nullopt;
            break;
        case action::kind::end:
            if (stop()) return interrupted();
            if (!c.finish_clicks()) return std::nullopt;
            if (c.output_failed()) return output_lost();
            if (!c.end_conversation()) return std::nullopt;
            return std::string("ended (the program dropped its controller)");
        }
    }
    if (!c.exit_clicked()) {
        if (stop()) return interrupted();
        if (!c.finish_clicks()) return std::nullopt;
        if (c.output_failed()) return output_lost();
    }
    if (c.exit_clicked()) {
        if (!c.wait_for_exit()) return std::nullopt;
        return std::string("closed by the program, which ends (exit button)");
    }
    c.leave_open();
    return std::string("left open (the program keeps its controller for the next connection)");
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
    const std::string_view text(set);
    const std::size_t comma = text.find(',');
    if (comma == std::string_view::npos) return limits;
    const std::optional<long> notice = milliseconds_in(text.substr(0, comma));
    const std::optional<long> give_up = milliseconds_in(text.substr(comma + 1));
    if (!notice || !give_up) return limits;
    limits.notice = std::chrono::milliseconds(*notice);
    limits.give_up = std::chrono::milliseconds(*give_up);
    return limits;
}

int drive(const plan& p, const waits& limits, const std::atomic<int>& interrupts, output& out, std::ostream& err) {
    std::string why;
    const auto began = std::chrono::steady_clock::now();
    const int fd = connect_tcp(p.host, p.port, why, [&](std::string& reason) {
        if (interrupts.load() > 0) {
            reason = "given up after Ctrl-C";
            return true;
        }
        if (std::chrono::steady_clock::now() - began < limits.give_up) return false;
        reason = "no answer within " + seconds_text(limits.give_up);
        return true;
    });
    if (fd < 0) {
        err << "kelvarom_robot: cannot connect to " << address_text(p) << ": " << why << std::endl;
        return not_all_done;
    }
    if (!out.line("connected to " + address_text(p))) {
        ::close(fd);
        err << "kelvarom_robot: writing standard output failed: " << out.failure() << std::endl;
        return not_all_done;
    }
    conversation c(fd, limits, interrupts, out, err);
    const std::optional<std::string> ended = run_words(p, interrupts, c);
    if (!ended) {
        err << "kelvarom_robot: " << c.failure << std::endl;
        c.print_summary("lost");
        return not_all_done;
    }
    if (c.output_failed()) {
        err << "kelvarom_robot: writing standard output failed: " << out.failure() << "; stopped after step "
            << c.steps_run() << " with no button down, the connection left open" << std::endl;
        return not_all_done;
    }
    c.print_summary(*ended);
    if (c.output_failed()) {
        err << "kelvarom_robot: writing standard output failed: " << out.failure() << std::endl;
        return not_all_done;
    }
    const std::string not_done = c.clicks_not_done();
    if (!not_done.empty()) {
        err << "kelvarom_robot: clicks not done: " << not_done << std::endl;
        return not_all_done;
    }
    return all_done;
}

}  // namespace robot
