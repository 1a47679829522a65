// The search and sweep of a terminal's memory band (terminal_band.h): each
// limit tried in a child of its own, the program in tmux under that limit.
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/program/terminal_band.h"
#include "tests/support/address_space.h"
#include "tests/support/private_network.h"
#include "tests/support/program_port.h"
#include "tests/support/robot_simulator.h"
#include "tests/support/simulator_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/paced_rounds.h"
#include "tests/support/tmux_session.h"

#if !defined(KV_SANITIZE)

namespace terminal_band {
namespace {

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

// The program without a console, for where it serves without one.
constexpr terminal k_without_console{"dumb", 24, 80, nullptr, k_step, 0, 0, 0, false};
// What a console given up may leave behind (its small blocks), and the band
// edge's own unevenness.
constexpr rlim_t k_console_leftovers = 1 << 20;

// The lines of the screen read: what the program prints, and the console's
// header and reports, are at its top.
constexpr int k_rows_read = 60;
constexpr rlim_t k_no_pool = rlim_t{64} << 20;  // the pool alone does not fit
// How far past the first limit that serves the band is swept.
constexpr rlim_t k_past_serving = 1 << 20;
// The README's "at most about 10 s", and some slack for a busy machine.
constexpr auto k_sigterm_bound = 15s;

// As the screen shows it: without the line's trailing blank.
constexpr const char* k_report = "Error detect:";
constexpr const char* k_console_header = "step: ";
constexpr const char* k_no_console = "mingi jama akna loomisega";
constexpr const char* k_console_closed = "The console is closed";
constexpr const char* k_listening = "server is waiting for client calls";
constexpr const char* k_dropped = "] is dropped: ";

// Where a start under a limit ended up, told from outside.
enum class outcome {
    failed,  // status 1 after its report, the pause cut short by SIGTERM
    served,  // a step answered, then SIGTERM: status 0
    fault,   // a crash, no answer and no report, a connection dropped, a SIGTERM not obeyed, another status
};

struct tried {
    rlim_t limit = 0;
    outcome result = outcome::fault;
    bool listened = false;
    bool served = false;
    bool shown = false;  // the console showed once the step was served
    rlim_t peak = 0;     // the most address space it held by then
    std::string detail;
};

std::string encode(outcome result, bool listened, bool served, bool shown, const std::string& detail,
                   rlim_t peak = 0) {
    return std::to_string(static_cast<int>(result)) + " " + (listened ? "1" : "0") + " " + (served ? "1" : "0") +
           " " + (shown ? "1" : "0") + " " + std::to_string(peak) + " " + detail;
}

tried decode(rlim_t limit, const std::string& answer) {
    tried t;
    t.limit = limit;
    std::istringstream in(answer);
    int result = -1;
    int listened = 0;
    int served = 0;
    int shown = 0;
    if (!(in >> result >> listened >> served >> shown >> t.peak) || result < 0 ||
        result > static_cast<int>(outcome::fault)) {
        t.detail = answer;
        return t;
    }
    t.result = static_cast<outcome>(result);
    t.listened = listened != 0;
    t.served = served != 0;
    t.shown = shown != 0;
    std::getline(in >> std::ws, t.detail);
    return t;
}

std::string screen_text(const test_support::tmux_session& tmux) {
    std::string all;
    for (const std::string& line : tmux.screen(k_rows_read)) all += line + "\n";
    return all;
}

bool shows(const test_support::tmux_session& tmux, const std::string& text) {
    return screen_text(tmux).find(text) != std::string::npos;
}

// Whether the console shows its header, once it has drawn it: without a
// console the program says so at once, and `fate` is what it said.
bool console_shown(const test_support::tmux_session& tmux, std::string& fate) {
    for (const auto deadline = steady::now() + 5s; steady::now() < deadline;) {
        const std::string all = screen_text(tmux);
        if (all.find(k_console_header) != std::string::npos) return true;
        for (const char* said : {k_no_console, k_console_closed}) {
            if (all.find(said) != std::string::npos) {
                fate = test_support::line_with(all, said);
                return false;
            }
        }
        std::this_thread::sleep_for(50ms);
    }
    fate = "neither the console nor why not shown within 5 s";
    return false;
}

// How the pane's program ended: "status N" or "signal N"; empty while it
// runs. Read from its zombie while there is one (tmux may be slow to collect
// it), else from tmux.
std::string program_end(const test_support::tmux_session& tmux, pid_t pid) {
    // /proc/PID/stat: the state is the first field after the name, the exit
    // code as waitpid gives it the 50th.
    const std::string stat = test_support::read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name_end = stat.rfind(')');
    if (name_end != std::string::npos) {
        std::istringstream fields(stat.substr(name_end + 1));
        std::vector<std::string> after_name;
        for (std::string field; fields >> field;) after_name.push_back(field);
        if (after_name.size() < 50 || after_name[0] != "Z") return "";
        const int code = std::stoi(after_name[49]);
        if (WIFSIGNALED(code)) return "signal " + std::to_string(WTERMSIG(code));
        return "status " + std::to_string(WEXITSTATUS(code));
    }
    const std::string status = tmux.pane_variable("pane_dead_status");
    if (!status.empty()) return "status " + status;
    const std::string signal = tmux.pane_variable("pane_dead_signal");
    return signal.empty() ? "" : "signal " + signal;
}

// How a try ends once its outcome is known: by SIGTERM, whose end is
// checked, or by SIGKILL, for the searches that need only how far it got.
enum class ending { checked, quick };

// The answer of a start whose console could not be set up in time (a busy
// machine) begins so, before what the program said: it tells nothing of the
// limit.
constexpr std::string_view k_late = "late: ";

// One start under `limit` in `term` (none: RLIM_INFINITY), in a child of its
// own: no gtest assertion here, the answer says it all.
std::string try_limit_once(rlim_t limit, const terminal& term, ending how) {
    if (!test_support::private_networks_available()) {
        const testing::AssertionResult port_free = test_support::program_port_free();
        if (!port_free) return encode(outcome::fault, false, false, false, port_free.message());
    }
    test_support::temp_dir dir;
    // The limit is the program's alone: not tmux's, nor the shell's. env
    // execs the program in the shell's place.
    const std::string locale = term.lang == nullptr ? "" : std::string("env LC_ALL=") + term.lang + " ";
    const std::string ulimit = limit == RLIM_INFINITY ? "unlimited" : std::to_string(limit >> 10);
    test_support::tmux_session tmux("ulimit -v " + ulimit + " && exec " + locale + KV_PROGRAM, dir.path(), term.rows,
                                    term.cols, term.type);
    const pid_t pid = static_cast<pid_t>(std::stol(tmux.pane_variable("pane_pid")));
    std::string end;
    const auto ended = [&] { return !(end = program_end(tmux, pid)).empty(); };
    const auto fault = [&](bool listened, bool served, const std::string& why) {
        kill(pid, SIGKILL);
        return encode(outcome::fault, listened, served, false, why);
    };

    // Until it listens, reports or ends.
    bool listening = false;
    for (auto [deadline, i] = std::pair(steady::now() + 30s, 0);; ++i) {
        if (ended()) break;
        listening = test_support::port_listened_on();
        if (listening || (i % 5 == 4 && shows(tmux, k_report))) break;
        if (steady::now() > deadline) return fault(false, false, "neither listened, reported nor ended within 30 s");
        std::this_thread::sleep_for(20ms);
    }
    // A step, until it is answered, the connection or the program ends, or a
    // report shows. The simulator stays connected through the end.
    bool served = false;
    std::unique_ptr<test_support::robot_simulator> sim;
    if (listening) {
        if (auto peer = test_support::simulator_peer::connect(test_support::program_port)) {
            sim = std::make_unique<test_support::robot_simulator>(std::move(peer));
            sim->peer().send_frame(test_support::sim_wire::run_step);
            for (const auto deadline = steady::now() + 30s;;) {
                served = sim->wait_for_steps_done(1, 100ms);
                if (served || sim->peer().ended() || ended() || shows(tmux, k_report)) break;
                if (steady::now() > deadline) return fault(true, false, "no step answered and no report within 30 s");
            }
        }
    }
    const bool listened =
        listening || test_support::read_file(dir.file("server.log")).find(k_listening) != std::string::npos;
    std::string fate;
    const bool shown = served && console_shown(tmux, fate);
    if (const std::string late = test_support::console_too_late(screen_text(tmux)); !late.empty()) {
        kill(pid, SIGKILL);
        return std::string(k_late) + late;
    }
    const rlim_t peak = test_support::address_space_peak(pid);
    if (how == ending::quick) {
        // A crash ends it in a moment.
        for (const auto deadline = steady::now() + 300ms; !ended() && steady::now() < deadline;) {
            std::this_thread::sleep_for(20ms);
        }
        kill(pid, SIGKILL);
        if (end.rfind("signal", 0) == 0) return encode(outcome::fault, listened, served, shown, "ended by " + end);
        return encode(served ? outcome::served : outcome::failed, listened, served, shown, "", peak);
    }

    // A failed start pauses with its report shown; SIGTERM cuts the pause
    // short, and ends a program that runs.
    if (!ended()) {
        kill(pid, SIGTERM);
        const auto deadline = steady::now() + k_sigterm_bound;
        while (!ended() && steady::now() < deadline) std::this_thread::sleep_for(50ms);
        if (end.empty()) return fault(listened, served, "still running 15 s after SIGTERM");
    }
    const bool reported = shows(tmux, k_report);
    std::string what = "ended by " + end + (reported ? ", a report shown" : ", no report shown");
    if (!fate.empty()) what += ", no console: \"" + fate + "\"";
    // The console that showed a dropped connection's report has gone with
    // the program: the log tells.
    const std::string log = test_support::read_file(dir.file("server.log"));
    if (const std::size_t dropped = log.find(k_dropped); dropped != std::string::npos) {
        const std::size_t why = dropped + std::strlen(k_dropped);
        what += ", a connection dropped: " + log.substr(why, log.find_first_of("\r\n", why) - why);
    } else if (end == "status 1" && reported && !served) {
        return encode(outcome::failed, listened, served, shown, what);
    } else if (end == "status 0" && served) {
        return encode(outcome::served, listened, served, shown, what);
    }
    return encode(outcome::fault, listened, served, shown, what + (served ? " after a step" : " without a step"));
}

// As try_limit_once, in a new round while the console was set up too late
// (tests/support/paced_rounds.h).
std::string try_limit(rlim_t limit, const terminal& term, ending how) {
    const auto paced = test_support::run_paced_rounds(
        [&] { return try_limit_once(limit, term, how); },
        [](const std::string& answer) {
            return answer.starts_with(k_late) ? answer.substr(k_late.size()) : std::string();
        },
        [] { return false; });
    if (paced.timely) return *paced.timely;
    return encode(outcome::fault, false, false, false, "no start was timely: " + paced.rounds);
}

// Each limit has a program of its own, in a network of its own: two for
// each core this process may run on, at most eight. A start in a large
// terminal keeps a core busy for a good part of a second while it sets the
// console up, which the program allows 2 s: more at once would take that
// from them.
int starts_at_once() {
    cpu_set_t cores;
    CPU_ZERO(&cores);
    const int count = sched_getaffinity(0, sizeof cores, &cores) == 0 ? CPU_COUNT(&cores) : 1;
    return std::clamp(2 * count, 2, 8);
}

std::vector<tried> try_limits(const std::vector<rlim_t>& limits, const terminal& term, ending how) {
    std::vector<std::function<std::string()>> jobs;
    for (const rlim_t limit : limits) jobs.push_back([=] { return try_limit(limit, term, how); });
    const std::vector<std::string> answers = test_support::run_in_children(jobs, starts_at_once());
    std::vector<tried> results;
    for (std::size_t i = 0; i < limits.size(); ++i) results.push_back(decode(limits[i], answers[i]));
    return results;
}

std::string kib(rlim_t bytes) { return std::to_string(bytes >> 10) + " KiB"; }

std::string describe(const tried& t) {
    static const char* const names[] = {"failed", "served", "FAULT"};
    return kib(t.limit) + ": " + names[static_cast<int>(t.result)] + (t.detail.empty() ? "" : " (" + t.detail + ")");
}

// Narrows [low, high], where `holds` is false at `low` and true at `high`,
// to one step of `term`, trying as many limits at once as can run at once
// (halving where they run one at a time); each round keeps the lowest tried
// limit from which every tried limit above holds. Faults met on the way are
// kept in `faults`.
void narrow(rlim_t& low, rlim_t& high, const terminal& term, const std::function<bool(const tried&)>& holds,
            std::vector<tried>& faults) {
    const rlim_t at_once = test_support::private_networks_available() ? starts_at_once() : 1;
    while (high - low > term.step) {
        const rlim_t steps = (high - low) / term.step;
        std::vector<rlim_t> limits;
        for (rlim_t i = 1; i <= at_once; ++i) {
            const rlim_t limit = low + (steps <= at_once ? i : steps * i / (at_once + 1)) * term.step;
            if (limit >= high) break;
            if (limits.empty() || limit != limits.back()) limits.push_back(limit);
        }
        const std::vector<tried> results = try_limits(limits, term, ending::quick);
        std::size_t first = results.size();
        while (first > 0 && holds(results[first - 1])) --first;
        if (first < results.size()) high = results[first].limit;
        if (first > 0) low = results[first - 1].limit;
        for (const tried& t : results) {
            if (t.result == outcome::fault) faults.push_back(t);
        }
    }
}

// What a start needs moves with the machine (the C library maps the whole
// locale archive into a process that takes its locale from the environment,
// and more locales make it larger), so the band is searched up from a limit
// measured here: twice the peak of a start in `term` without a limit, once
// it has served a step and shown its console (a run's peak moves with its
// timing); 0 where that start did not.
rlim_t room_to_start(const terminal& term, std::vector<tried>& faults) {
    tried t = try_limits({RLIM_INFINITY}, term, ending::quick).front();
    if (t.result == outcome::served && t.shown && t.peak > 0) return 2 * t.peak;
    t.detail += "; without a limit it served no step with its console shown";
    faults.push_back(t);
    return 0;
}

// The first limit found at which the program serves without a console, up
// to `room`, where it serves with one.
rlim_t serving_without_console(rlim_t room, std::vector<tried>& faults) {
    rlim_t short_of_serving = k_no_pool;
    rlim_t serves = room;
    narrow(short_of_serving, serves, k_without_console, [](const tried& t) { return t.served; }, faults);
    return serves;
}

}  // namespace

// The band of `term`, searched and swept, its faults reported, and a line of
// what was seen.
void sweep_band(const terminal& term) {
    const std::string name = std::string(term.type) + " " + std::to_string(term.rows) + " x " +
                             std::to_string(term.cols) + (term.lang == nullptr ? "" : std::string(" ") + term.lang);
    SCOPED_TRACE(name);
    if (!test_support::private_networks_available()) {
        std::cout << "no private network namespaces here: the limits are tried one at a time\n";
    }
    std::vector<tried> faults;
    const rlim_t room = room_to_start(term, faults);
    if (room == 0) {
        for (const tried& t : faults) ADD_FAILURE() << describe(t);
        return;
    }
    const rlim_t serves_without_console = serving_without_console(room, faults);
    rlim_t silent = k_no_pool;  // the last limit found that fails before listening
    rlim_t listens = room;
    narrow(silent, listens, term, [](const tried& t) { return t.listened; }, faults);
    rlim_t short_of_serving = silent;
    rlim_t serves = room;
    narrow(short_of_serving, serves, term, [](const tried& t) { return t.served; }, faults);
    rlim_t closed = serves;
    rlim_t opens = room;
    narrow(closed, opens, term, [](const tried& t) { return t.shown; }, faults);

    // Past the first limit that serves, and around the first at which the
    // console opens, it may run short in its first uses.
    std::vector<rlim_t> limits;
    for (rlim_t limit = silent + term.step; limit < serves + k_past_serving; limit += term.step) limits.push_back(limit);
    for (rlim_t limit = std::max(opens - term.below_opening, limits.back() + term.step);
         limit < opens + term.above_opening; limit += term.opening_step) {
        limits.push_back(limit);
    }
    const std::vector<tried> results = try_limits(limits, term, ending::checked);
    int counts[3] = {};
    int shown = 0;
    for (tried t : results) {
        ++counts[static_cast<int>(t.result)];
        shown += t.shown ? 1 : 0;
        // Giving the console up never leaves the program unable to serve.
        if (t.result == outcome::failed && t.limit >= serves_without_console + k_console_leftovers) {
            t.result = outcome::fault;
            t.detail += "; without a console it serves from " + kib(serves_without_console);
        }
        // Where the console has room for its next uses, one connection's
        // worth taken does not close it. The limit at which it opens varies
        // from one start to the next (over some 128 KiB in 300 starts here;
        // the limit found may be a start's that opened it where most do
        // not): judged from the margin the band's other edges get.
        if (term.stays_open && t.limit >= opens + k_console_leftovers && t.served && !t.shown) {
            t.result = outcome::fault;
            t.detail += "; served, but no console after the step";
        }
        if (t.result == outcome::fault) faults.push_back(t);
    }
    std::cout << name << ": fails before listening at " << kib(silent) << ", serves from " << kib(serves)
              << " (without a console from " << kib(serves_without_console) << "), the console opens from "
              << kib(opens) << "; of " << results.size() << " limits " << counts[0] << " failed, " << counts[1]
              << " served (" << shown << " with the console), " << counts[2] << " faults\n";
    // Not a sweep of limits that all start, that all fail, or where the
    // console never opens.
    EXPECT_GT(counts[0], 0) << "no limit short of serving after " << kib(silent);
    EXPECT_GT(counts[1], 0) << "no limit served up to " << kib(serves + k_past_serving);
    EXPECT_GT(shown, 0) << "the console showed nowhere";
    for (const tried& t : faults) ADD_FAILURE() << describe(t);
}

}  // namespace terminal_band

#endif
