// A soak of the real program, run by hand: kelvarom_controller in a fresh
// directory, driven by the scripted simulator at full speed (it answers at
// once; each step's own 25 ms pause remains) as an operator would drive it.
//
// First a learning phase: switch B on (so the energy search runs), switches
// A and C set anew on each connection, a forced turn (left, straight, right
// in turn) every 40 steps. Then a prediction phase (the predict button, no
// forced turns): the network learns nothing there, so whatever still grows
// is not learning. Every connection
// lasts a given number of steps and ends with the save button; the
// connections end in turn with the simulator's end of conversation (the
// program deletes its controller and the next connection makes a new one,
// which loads the saved network) and with a plain close (the controller
// stays); every second one also starts with the load button. The exit
// button ends the program, which must exit with status 0.
//
// Every 1,000 steps it samples the program from outside: resident memory
// (VmRSS), threads, open descriptors, the memory pool's regions and the
// size of the saved network file, the measure of what the network has
// learnt. The pool's 1 MB regions are anonymous read-write mappings that
// are never given back; the kernel merges neighbouring ones, so they are
// counted as the megabytes of the anonymous read-write mappings whose size
// is a whole number of megabytes, thread stacks left out (malloc's mappings
// are not whole megabytes); the total of all anonymous read-write mappings
// is shown beside. Under AddressSanitizer (a program of build-asan/ as the
// last argument) the pool figures mean nothing, but the leak check runs at
// the program's exit and reports to standard error.
//
// The program listens on port 1230 of every interface: run the soak where
// nothing else uses that port, e.g. in a network namespace of its own:
//   unshare -n sh -c 'ip link set lo up && ./build/bench/soak_controller'
//
// Usage: soak_controller [--terminal] [learning steps (10000)]
//            [prediction steps (3000)] [steps per connection (500)] [program]
// --terminal runs the program in a 60 x 200 tmux terminal, so that its
// console draws throughout, as a user sees it; without it the program has
// no terminal and draws nothing.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/program_port.h"
#include "tests/support/robot_simulator.h"
#include "tests/support/simulator_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

using test_support::connect_when_listening;
using test_support::robot_simulator;

constexpr std::uint64_t k_megabyte = 1048576;
constexpr auto k_step_wait = std::chrono::seconds(60);

// Operator commands (the payload of the simulator's operator command).
enum : std::uint32_t {
    switch_a_off = 0,
    switch_a_on = 1,
    switch_b_on = 5,
    switch_c_on = 3,
    switch_c_off = 10,
    force_left = 7,
};

struct sample {
    long rss_kb = -1;
    long threads = -1;
    long descriptors = -1;
    std::uint64_t pool_regions = 0;
    std::uint64_t anonymous_mb = 0;
    long long network_file = -1;
};

long status_field(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(field + ":", 0) == 0) return std::atol(line.c_str() + field.size() + 1);
    }
    return -1;
}

long count_descriptors(pid_t pid) {
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (dir == nullptr) return -1;
    long n = 0;
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++n;
    }
    closedir(dir);
    return n;
}

// Anonymous private read-write mappings: "start-end rw-p offset dev 0" with
// no path. A thread's stack is one too, a whole number of megabytes, but
// right above its guard page (an inaccessible mapping that ends where the
// stack starts); the pool's regions are committed whole and have none.
void read_mappings(pid_t pid, sample& s) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    std::uint64_t total = 0;
    std::uint64_t guard_end = 0;  // end of the last inaccessible mapping
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string range, perms, offset, device, inode, path;
        fields >> range >> perms >> offset >> device >> inode >> path;
        const std::size_t dash = range.find('-');
        const std::uint64_t start = std::stoull(range.substr(0, dash), nullptr, 16);
        const std::uint64_t end = std::stoull(range.substr(dash + 1), nullptr, 16);
        const bool after_guard = guard_end == start;
        guard_end = perms == "---p" ? end : 0;
        if (perms != "rw-p" || inode != "0" || !path.empty()) continue;
        total += end - start;
        if ((end - start) % k_megabyte == 0 && !after_guard) s.pool_regions += (end - start) / k_megabyte;
    }
    s.anonymous_mb = total / k_megabyte;
}

long long file_size(const std::string& path) {
    struct stat st {};
    return path.empty() || stat(path.c_str(), &st) != 0 ? -1 : static_cast<long long>(st.st_size);
}

sample take_sample(pid_t pid, const test_support::temp_dir& dir) {
    sample s;
    s.rss_kb = status_field(pid, "VmRSS");
    s.threads = status_field(pid, "Threads");
    s.descriptors = count_descriptors(pid);
    read_mappings(pid, s);
    s.network_file = file_size(dir.file_starting_with("net_o_"));
    return s;
}

// The program as a child process without a terminal, or in a tmux terminal,
// where its console draws every few milliseconds as a user would see it.
class running_program {
public:
    running_program(const std::string& path, const std::string& directory, bool terminal) {
        if (!terminal) {
            child.emplace(path, std::vector<std::string>{}, directory);
            process = child->pid();
            return;
        }
        screen.emplace(path, directory, 60, 200);
        process = static_cast<pid_t>(std::atol(screen->pane_variable("pane_pid").c_str()));
        // The pane's shell may run the program as its child rather than in
        // its own place.
        std::ifstream children("/proc/" + std::to_string(process) + "/task/" + std::to_string(process) + "/children");
        std::ifstream comm("/proc/" + std::to_string(process) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (pid_t first = 0; !path.ends_with(name) && children >> first) process = first;
    }

    pid_t pid() const { return process; }

    // The exit status, or -1 when the program did not exit (normally) in time.
    int wait_for_exit(std::chrono::seconds timeout) {
        if (child) {
            const test_support::child_result result = child->wait(timeout);
            return result.timed_out ? -1 : result.exit_status;
        }
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (screen->pane_variable("pane_dead") != "1") {
            if (std::chrono::steady_clock::now() >= deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::atoi(screen->pane_variable("pane_dead_status").c_str());
    }

    // Ends the program at once; what it showed.
    std::string kill() {
        ::kill(process, SIGKILL);
        if (child) return child->wait(std::chrono::seconds(10)).output;
        std::string shown;
        for (const std::string& line : screen->screen()) shown += line + "\n";
        return shown;
    }

private:
    std::optional<test_support::child_process> child;
    std::optional<test_support::tmux_session> screen;
    pid_t process = -1;
};

[[noreturn]] void fail(running_program& program, const std::string& what) {
    std::fprintf(stderr, "soak: %s\n", what.c_str());
    const std::string shown = program.kill();
    std::fprintf(stderr, "the program showed:\n%s\n", shown.c_str());
    std::exit(1);
}

// A button held down for one step, then released.
bool press(robot_simulator& sim, const char* button) {
    sim.set_button(button, 1);
    const bool stepped = sim.run_step(k_step_wait);
    sim.set_button(button, 0);
    return stepped;
}

class soak {
public:
    soak(const std::string& program_path, bool terminal, int per_connection)
        : program(program_path, dir.path(), terminal), per_connection(per_connection) {
        std::printf("program %s (pid %d%s) in %s\n", program_path.c_str(), static_cast<int>(program.pid()),
                    terminal ? ", in a 60 x 200 terminal" : ", no terminal", dir.path().c_str());
        std::printf("%7s %-8s %5s %9s %7s %5s %12s %9s %12s %9s\n", "step", "phase", "conn", "VmRSS kB", "threads",
                    "fds", "pool regions", "anon MB", "net file B", "s/1000");
    }

    // `steps` steps in the phase, in connections of per_connection steps.
    void run_phase(const char* phase, int steps, bool learning) {
        for (int done = 0; done < steps;) {
            const int count = std::min(per_connection, steps - done);
            run_connection(phase, count, learning);
            done += count;
        }
    }

    int finish() {
        auto peer = connect_when_listening();
        if (!peer) fail(program, "the program no longer listens");
        robot_simulator sim(std::move(peer));
        sim.set_step_number(total_steps);
        sim.set_button("button_exit.click", 1);
        if (!sim.run_step(k_step_wait)) fail(program, "the exit step did not complete");
        const int status = program.wait_for_exit(std::chrono::seconds(60));
        if (status == -1) fail(program, "the program did not exit after the exit button");
        std::printf("exit button: status %d\n", status);
        return status == 0 ? 0 : 1;
    }

private:
    void run_connection(const char* phase, int steps, bool learning) {
        auto peer = connect_when_listening();
        if (!peer) fail(program, "the program never listened");
        robot_simulator sim(std::move(peer));
        sim.set_step_number(total_steps);
        // Before the first step: the program with its first controller and
        // an empty network.
        if (total_steps == 0) report("start");
        const bool odd = connection % 2 != 0;
        // The controller keeps one pending command: one command a step. A
        // new controller starts in learning mode with the switches off.
        const std::uint32_t switches[3] = {switch_b_on, odd ? switch_a_on : switch_a_off,
                                           (connection / 2) % 2 != 0 ? switch_c_on : switch_c_off};
        for (int i = 0; i < steps; ++i) {
            bool stepped = false;
            if (i < 3) command(sim, switches[i]);
            if (i == 3 && odd) {
                stepped = press(sim, "button_load.click");
            } else if (i == 30 && !learning) {
                stepped = press(sim, "button_predict.click");
            } else if (i == steps - 20) {
                stepped = press(sim, "button_save.click");
            } else {
                if (learning && i % 40 == 20) command(sim, force_left + static_cast<std::uint32_t>(i / 40) % 3);
                stepped = sim.run_step(k_step_wait);
            }
            if (!stepped) fail(program, "step " + std::to_string(total_steps) + " did not complete");
            ++total_steps;
            if (total_steps % 1000 == 0) report(phase);
        }
        if (odd) {
            sim.peer().close();
        } else if (!sim.end_conversation()) {
            fail(program, "the end of the conversation was not acknowledged");
        }
        ++connection;
    }

    void command(robot_simulator& sim, std::uint32_t value) {
        if (!sim.send_operator_command(value, k_step_wait)) fail(program, "an operator command was not completed");
    }

    void report(const char* phase) {
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - last_report).count();
        last_report = now;
        const sample s = take_sample(program.pid(), dir);
        std::printf("%7d %-8s %5d %9ld %7ld %5ld %12llu %9llu %12lld", total_steps, phase, connection, s.rss_kb,
                    s.threads, s.descriptors, static_cast<unsigned long long>(s.pool_regions),
                    static_cast<unsigned long long>(s.anonymous_mb), s.network_file);
        if (total_steps > 0) std::printf(" %9.1f", seconds);
        std::printf("\n");
        std::fflush(stdout);
    }

    test_support::temp_dir dir;
    running_program program;
    const int per_connection;
    int connection = 0;
    int total_steps = 0;
    std::chrono::steady_clock::time_point last_report = std::chrono::steady_clock::now();
};

}  // namespace

int main(int argc, char** argv) {
    bool terminal = false;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--terminal") {
            terminal = true;
        } else {
            positional.emplace_back(argv[i]);
        }
    }
    const auto number = [&positional](std::size_t i, int fallback) {
        return positional.size() > i ? std::atoi(positional[i].c_str()) : fallback;
    };
    const int learning_steps = number(0, 10000);
    const int prediction_steps = number(1, 3000);
    const int per_connection = number(2, 500);
    // The program runs in a directory of its own.
    const std::string program = std::filesystem::absolute(positional.size() > 3 ? positional[3] : KV_PROGRAM);
    if (learning_steps < 0 || prediction_steps < 0 || per_connection < 50) {
        std::fprintf(stderr, "usage: soak_controller [--terminal] [learning steps] [prediction steps] "
                             "[steps per connection, >= 50] [program]\n");
        return 2;
    }
    if (const std::string holders = test_support::port_holders(); !holders.empty()) {
        std::fprintf(stderr, "soak: port 1230 is in use by %s; run the soak in a network namespace of its own:\n"
                             "  unshare -n sh -c 'ip link set lo up && %s'\n", holders.c_str(), argv[0]);
        return 1;
    }
    soak run(program, terminal, per_connection);
    run.run_phase("learn", learning_steps, true);
    run.run_phase("predict", prediction_steps, false);
    return run.finish();
}
