// The program in a terminal (tmux) under address-space limits across the
// band where its start runs out of memory: from the last limit at which it
// fails before it listens to the first at which it serves a step, and a
// little past. Curses allocates outside the program's pool there, in the
// first controller's console and in each drawing, and the band moves with
// the terminal's type.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/private_network.h"
#include "tests/support/program_port.h"
#include "tests/support/robot_simulator.h"
#include "tests/support/simulator_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

#if !defined(KV_SANITIZE)

using namespace std::chrono_literals;
using steady = std::chrono::steady_clock;

constexpr int k_rows = 55;
constexpr int k_cols = 120;
// Finer than the narrowest fault seen in the band (64 KiB wide).
constexpr rlim_t k_step = 32 << 10;
constexpr rlim_t k_no_pool = rlim_t{64} << 20;  // the pool alone does not fit
constexpr rlim_t k_room = rlim_t{512} << 20;    // the start fits
// How far past the first limit that serves the band is swept.
constexpr rlim_t k_past_serving = 1 << 20;
// Each limit has a program of its own, in a network of its own.
constexpr int k_parallel = 8;
// The README's "at most about 10 s", and some slack for a busy machine.
constexpr auto k_sigterm_bound = 15s;

// As the screen shows it: without the line's trailing blank.
constexpr const char* k_report = "Error detect:";
constexpr const char* k_listening = "server is waiting for client calls";
constexpr const char* k_dropped = "] is dropped: ";

// Where a start under a limit ended up, told from outside.
enum class outcome {
    failed,   // status 1 after its report, the pause cut short by SIGTERM
    served,   // a step answered, then SIGTERM: status 0
    dropped,  // the connection closed, "server.log" says why; SIGTERM: status 0
    fault,    // a crash, no answer and no report, a SIGTERM not obeyed, another status
};

struct tried {
    rlim_t limit = 0;
    outcome result = outcome::fault;
    bool listened = false;
    bool served = false;
    std::string detail;
};

std::string encode(outcome result, bool listened, bool served, const std::string& detail) {
    return std::to_string(static_cast<int>(result)) + " " + (listened ? "1" : "0") + " " + (served ? "1" : "0") +
           " " + detail;
}

tried decode(rlim_t limit, const std::string& answer) {
    tried t;
    t.limit = limit;
    std::istringstream in(answer);
    int result = -1;
    int listened = 0;
    int served = 0;
    if (!(in >> result >> listened >> served) || result < 0 || result > static_cast<int>(outcome::fault)) {
        t.detail = answer;
        return t;
    }
    t.result = static_cast<outcome>(result);
    t.listened = listened != 0;
    t.served = served != 0;
    std::getline(in >> std::ws, t.detail);
    return t;
}

bool shows(const test_support::tmux_session& tmux, const std::string& text) {
    std::string all;
    for (const std::string& line : tmux.screen()) all += line + "\n";
    return all.find(text) != std::string::npos;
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

// One start under `limit` in a terminal of type `terminal`, in a child of
// its own: no gtest assertion here, the answer says it all.
std::string try_limit(rlim_t limit, const std::string& terminal, ending how) {
    if (!test_support::private_networks_available()) {
        const testing::AssertionResult port_free = test_support::program_port_free();
        if (!port_free) return encode(outcome::fault, false, false, port_free.message());
    }
    test_support::temp_dir dir;
    // The limit is the program's alone: not tmux's, nor the shell's.
    test_support::tmux_session tmux("ulimit -v " + std::to_string(limit >> 10) + " && exec " KV_PROGRAM, dir.path(),
                                    k_rows, k_cols, terminal);
    const pid_t pid = static_cast<pid_t>(std::stol(tmux.pane_variable("pane_pid")));
    std::string end;
    const auto ended = [&] { return !(end = program_end(tmux, pid)).empty(); };
    const auto fault = [&](bool listened, bool served, const std::string& why) {
        kill(pid, SIGKILL);
        return encode(outcome::fault, listened, served, why);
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
    if (how == ending::quick) {
        // A crash ends it in a moment.
        for (const auto deadline = steady::now() + 300ms; !ended() && steady::now() < deadline;) {
            std::this_thread::sleep_for(20ms);
        }
        kill(pid, SIGKILL);
        if (end.rfind("signal", 0) == 0) return encode(outcome::fault, listened, served, "ended by " + end);
        return encode(served ? outcome::served : outcome::failed, listened, served, "");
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
    const std::string what = "ended by " + end + (reported ? ", a report shown" : ", no report shown");
    if (end == "status 1" && reported && !served) return encode(outcome::failed, listened, served, what);
    if (end == "status 0" && served) return encode(outcome::served, listened, served, what);
    // The console that showed the connection's report has gone with the
    // program: the log tells.
    if (end == "status 0" && !served &&
        test_support::read_file(dir.file("server.log")).find(k_dropped) != std::string::npos) {
        return encode(outcome::dropped, listened, served, what);
    }
    return encode(outcome::fault, listened, served, what + (served ? " after a step" : " without a step"));
}

std::vector<tried> try_limits(const std::vector<rlim_t>& limits, const std::string& terminal, ending how) {
    std::vector<std::function<std::string()>> jobs;
    for (const rlim_t limit : limits) jobs.push_back([=] { return try_limit(limit, terminal, how); });
    const std::vector<std::string> answers = test_support::run_in_children(jobs, k_parallel);
    std::vector<tried> results;
    for (std::size_t i = 0; i < limits.size(); ++i) results.push_back(decode(limits[i], answers[i]));
    return results;
}

std::string kib(rlim_t bytes) { return std::to_string(bytes >> 10) + " KiB"; }

std::string describe(const tried& t) {
    static const char* const names[] = {"failed", "served", "dropped", "FAULT"};
    return kib(t.limit) + ": " + names[static_cast<int>(t.result)] + (t.detail.empty() ? "" : " (" + t.detail + ")");
}

// Narrows [low, high], where `holds` is false at `low` and true at `high`,
// to one step, trying as many limits at once as can run at once (halving
// where they run one at a time); each round keeps the lowest tried limit
// from which every tried limit above holds. Faults met on the way are kept
// in `faults`.
void narrow(rlim_t& low, rlim_t& high, const std::string& terminal, const std::function<bool(const tried&)>& holds,
            std::vector<tried>& faults) {
    const rlim_t at_once = test_support::private_networks_available() ? k_parallel : 1;
    while (high - low > k_step) {
        const rlim_t steps = (high - low) / k_step;
        std::vector<rlim_t> limits;
        for (rlim_t i = 1; i <= at_once; ++i) {
            const rlim_t limit = low + (steps <= at_once ? i : steps * i / (at_once + 1)) * k_step;
            if (limit >= high) break;
            if (limits.empty() || limit != limits.back()) limits.push_back(limit);
        }
        const std::vector<tried> results = try_limits(limits, terminal, ending::quick);
        std::size_t first = results.size();
        while (first > 0 && holds(results[first - 1])) --first;
        if (first < results.size()) high = results[first].limit;
        if (first > 0) low = results[first - 1].limit;
        for (const tried& t : results) {
            if (t.result == outcome::fault) faults.push_back(t);
        }
    }
}

#endif

}  // namespace

// At every limit across the band, in steps finer than the faults seen there,
// and a little past it, the program either serves (a step; or a connection
// it cannot give a thread, closed with a line in "server.log") or ends with
// status 1 after its report, and a SIGTERM ends it within the README's
// bound. Where curses runs out of memory the console is given up, as on a
// terminal too small: no crash in the look-up of the terminal's
// capabilities, no screen update that never ends. The band is searched for
// each terminal type, since it moves with it.
TEST(ProgramInATerminal, EveryLimitAcrossTheMemoryBandServesOrEndsWithItsReport) {
#if defined(KV_SANITIZE)
    GTEST_SKIP() << "AddressSanitizer reserves terabytes of shadow memory: no address-space limit leaves it a start";
#else
    if (!test_support::private_networks_available()) {
        std::cout << "no private network namespaces here: the limits are tried one at a time\n";
    }
    for (const char* terminal : {"xterm", "tmux-256color"}) {
        SCOPED_TRACE(terminal);
        std::vector<tried> faults;
        rlim_t silent = k_no_pool;  // the last limit found that fails before listening
        rlim_t listens = k_room;
        narrow(silent, listens, terminal, [](const tried& t) { return t.listened; }, faults);
        rlim_t short_of_serving = silent;
        rlim_t serves = k_room;
        narrow(short_of_serving, serves, terminal, [](const tried& t) { return t.served; }, faults);

        // Past the first limit that serves, the console may still run short
        // in its first drawings.
        std::vector<rlim_t> limits;
        for (rlim_t limit = silent + k_step; limit < serves + k_past_serving; limit += k_step) limits.push_back(limit);
        const std::vector<tried> results = try_limits(limits, terminal, ending::checked);
        int counts[4] = {};
        for (const tried& t : results) {
            ++counts[static_cast<int>(t.result)];
            if (t.result == outcome::fault) faults.push_back(t);
        }
        std::cout << terminal << ": fails before listening at " << kib(silent) << ", serves from " << kib(serves)
                  << "; across the band " << counts[0] << " failed, " << counts[2] << " dropped, " << counts[1]
                  << " served, " << counts[3] << " faults\n";
        // Not a sweep of limits that all start, or that all fail.
        EXPECT_GT(counts[0] + counts[2], 0) << "no limit short of serving after " << kib(silent);
        EXPECT_GT(counts[1], 0) << "no limit served up to " << kib(serves + k_past_serving);
        for (const tried& t : faults) ADD_FAILURE() << describe(t);
    }
#endif
}

