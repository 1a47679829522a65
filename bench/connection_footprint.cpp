// What held connections cost the real program, run by hand: kelvarom_controller
// in a fresh directory serves one step, then gets N connections that send
// nothing, then N more whose frames announce a 16 MiB payload and send none
// of it. After each batch it prints the program's address space (VmSize),
// resident memory (VmRSS) and threads, and the address space each held
// connection added.
//
// The program listens on port 1230 of every interface: run it where nothing
// else uses that port, e.g. in a network namespace of its own:
//   unshare -n sh -c 'ip link set lo up && ./build/bench/connection_footprint'
//
// Usage: connection_footprint [connections per batch (40)] [program]
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/program_port.h"
#include "tests/support/robot_simulator.h"
#include "tests/support/simulator_peer.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

struct footprint {
    long size_kb = 0;
    long resident_kb = 0;
    long threads = 0;
};

footprint measure(pid_t pid) {
    footprint f;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmSize:") status >> f.size_kb;
        if (key == "VmRSS:") status >> f.resident_kb;
        if (key == "Threads:") status >> f.threads;
        status.ignore(1 << 20, '\n');
    }
    return f;
}

// Waits until the program runs `threads` threads and stays there briefly.
footprint settled(pid_t pid, long threads) {
    footprint f = measure(pid);
    for (int i = 0; i < 500 && f.threads < threads; ++i) {
        std::this_thread::sleep_for(20ms);
        f = measure(pid);
    }
    std::this_thread::sleep_for(500ms);
    return measure(pid);
}

void print(const char* what, int held, const footprint& f, const footprint& base) {
    const double per = held > 0 ? static_cast<double>(f.size_kb - base.size_kb) / 1024.0 / held : 0.0;
    std::printf("%-34s %5d %10.1f %10.1f %8ld %14.2f\n", what, held, f.size_kb / 1024.0, f.resident_kb / 1024.0,
                f.threads, per);
}

}  // namespace

int main(int argc, char** argv) {
    const int batch = argc > 1 ? std::atoi(argv[1]) : 40;
    const std::string program = std::filesystem::absolute(argc > 2 ? argv[2] : KV_PROGRAM);
    if (batch <= 0) {
        std::fprintf(stderr, "usage: connection_footprint [connections per batch] [program]\n");
        return 2;
    }
    const std::string holders = test_support::port_holders();
    if (!holders.empty()) {
        std::fprintf(stderr, "port 1230 is in use by %s; run this in a network namespace of its own:\n"
                             "  unshare -n sh -c 'ip link set lo up && %s'\n", holders.c_str(), argv[0]);
        return 1;
    }
    test_support::temp_dir dir;
    test_support::child_process child(program, {}, dir.path());
    auto first = test_support::connect_when_listening(30s);
    if (!first) {
        std::fprintf(stderr, "the program never listened\n");
        return 1;
    }
    test_support::robot_simulator sim(std::move(first));
    if (!sim.run_step(60s)) {
        std::fprintf(stderr, "the program served no step\n");
        return 1;
    }
    std::printf("%s\n", program.c_str());
    std::printf("%-34s %5s %10s %10s %8s %14s\n", "", "held", "VmSize MB", "VmRSS MB", "threads", "MB/connection");
    const footprint base = settled(child.pid(), 0);
    print("one simulator", 0, base, base);

    std::vector<std::unique_ptr<test_support::simulator_peer>> held;
    for (int i = 0; i < batch; ++i) held.push_back(test_support::simulator_peer::connect(test_support::program_port));
    print("+ connections that send nothing", batch, settled(child.pid(), base.threads + batch), base);

    const test_support::bytes announcing = test_support::header_bytes(12, 9, 16u << 20);
    for (int i = 0; i < batch; ++i) {
        held.push_back(test_support::simulator_peer::connect(test_support::program_port));
        if (held.back()) held.back()->send_raw(announcing);
    }
    print("+ frames announcing 16 MiB", 2 * batch, settled(child.pid(), base.threads + 2 * batch), base);

    held.clear();
    child.send_signal(SIGTERM);
    const test_support::child_result result = child.wait(60s);
    std::printf("exit status %d\n", result.exit_status);
    return result.exit_status == 0 ? 0 : 1;
}
