// A whole main-path control step against a simulator on loopback TCP, split
// into its wire time (the step's 29 requests and 15 replies), its pause and
// the rest (the working part with the network phase, and the step's own
// bookkeeping). The parts are timed on the controller's side: the link wraps
// the framing calls and the sleep (see bench/CMakeLists.txt), so a frame the
// simulator reads late costs the step nothing it does not wait for. Each
// iteration also runs the same 29 requests and 15 replies over plain sockets
// against the same simulator, spending the step's working time busy where the
// step spends it, so that the simulator's thread goes as idle before the next
// frames in both; wire_ratio is the step's wire time over theirs.
//
// A learning step with switch B on, which runs the energy search, is timed
// on its own against the same simulator: its time beyond the pause, as
// percentiles over the steps, beside the target.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/plain_sockets.h"
#include "containers/random15.h"
#include "controller/controller_globals.h"
#include "controller/controller_state.h"
#include "network/network.h"
#include "server/message.h"
#include "server/my_socket.h"
#include "tests/support/controller_rig.h"
#include "tests/support/trained_network.h"

namespace {

using bench_support::loopback_connection;
using bench_support::read_exactly;
using bench_support::write_all;

using clock_type = std::chrono::steady_clock;

// The requests of a main-path step in order: message type and payload size.
struct request_shape {
    std::uint32_t type;
    std::uint32_t payload;
};
// Paths and texts with their NUL, as a step in steady driving sends them.
constexpr std::array<request_shape, 29> k_main_path = {{
    {16, 0},  {22, 17}, {21, 1},  {3, 40},  {4, 4},   {3, 40},  {4, 4},   {3, 40},  {4, 4},   {3, 43},
    {4, 4},   {3, 41},  {4, 4},   {20, 1},  {21, 1},  {20, 1},  {22, 124}, {20, 1}, {22, 43}, {17, 43},
    {17, 43}, {17, 43}, {17, 43}, {18, 12}, {18, 12}, {18, 12}, {18, 12}, {22, 11}, {22, 1},
}};

// The step's network phase runs before this frame (the flag that ends it).
constexpr std::size_t k_network_phase = 15;

bool answers(std::uint32_t type) { return type == 3 || type == 4 || type == 16 || type == 17; }

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// What the controller's thread spent in the framing calls and the pause
// during one step. The wrappers below stand in for those calls at link time
// (-Wl,--wrap); only the controller's thread makes them.
struct step_timing {
    std::chrono::duration<double> wire{0};
    std::chrono::duration<double> pause{0};
    int sends = 0;
    int receives = 0;
};
step_timing g_step_timing;

// Adds the time from its making to its end to `total`.
class timed {
public:
    explicit timed(std::chrono::duration<double>& total) : total(total) {}
    ~timed() { total += clock_type::now() - start; }

private:
    std::chrono::duration<double>& total;
    clock_type::time_point start = clock_type::now();
};

}  // namespace

extern "C" {
std::int32_t __real__Z12send_messagejSt4spanIKhLm18446744073709551615EER11myTcpSocket(
    std::uint32_t cmd_id, std::span<const std::uint8_t> payload, myTcpSocket& socket);
std::int32_t __real__Z15receive_messageR11myTcpSocketR7Message(myTcpSocket& socket, Message& message);
void __real__ZN8platform8sleep_msEj(std::uint32_t ms);

std::int32_t __wrap__Z12send_messagejSt4spanIKhLm18446744073709551615EER11myTcpSocket(
    std::uint32_t cmd_id, std::span<const std::uint8_t> payload, myTcpSocket& socket) {
    ++g_step_timing.sends;
    const timed wire(g_step_timing.wire);
    return __real__Z12send_messagejSt4spanIKhLm18446744073709551615EER11myTcpSocket(cmd_id, payload, socket);
}

std::int32_t __wrap__Z15receive_messageR11myTcpSocketR7Message(myTcpSocket& socket, Message& message) {
    ++g_step_timing.receives;
    const timed wire(g_step_timing.wire);
    return __real__Z15receive_messageR11myTcpSocketR7Message(socket, message);
}

void __wrap__ZN8platform8sleep_msEj(std::uint32_t ms) {
    const timed pause(g_step_timing.pause);
    __real__ZN8platform8sleep_msEj(ms);
}
}

namespace {

// The simulator's end: answers every data request with a four-byte value
// (the step number counts up) and checks the step's frame types.
class simulator {
public:
    explicit simulator(int s) : socket(s), worker([this] { serve(); }) {}
    ~simulator() {
        ::shutdown(socket, SHUT_RDWR);
        worker.join();
        ::close(socket);
    }

    void begin_step() {
        std::lock_guard lock(mutex);
        frames = 0;
    }
    // Waits until the step's frames are in; false when they are not the
    // main path's.
    bool end_step() {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return frames >= k_main_path.size(); });
        return frames == k_main_path.size() && main_path_shape;
    }

private:
    void serve() {
        std::uint8_t header[12];
        std::vector<std::uint8_t> payload;
        std::int32_t step_number = 0;
        while (read_exactly(socket, header, sizeof header)) {
            const std::uint32_t type = le32(header + 4);
            payload.resize(le32(header + 8));
            if (!payload.empty() && !read_exactly(socket, payload.data(), payload.size())) return;
            {
                std::lock_guard lock(mutex);
                if (frames == 0) main_path_shape = true;
                if (frames < k_main_path.size()) {
                    main_path_shape = main_path_shape && k_main_path[frames].type == type;
                }
                ++frames;
            }
            changed.notify_all();
            if (!answers(type)) continue;
            const std::uint32_t value = type == 16 ? static_cast<std::uint32_t>(step_number++) : type == 4 ? 0 : 7;
            const std::uint8_t reply[16] = {12, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0,
                                            static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                            static_cast<std::uint8_t>(value >> 16),
                                            static_cast<std::uint8_t>(value >> 24)};
            if (!write_all(socket, reply, sizeof reply)) return;
        }
    }

    int socket;
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t frames = 0;
    bool main_path_shape = false;
    std::thread worker;
};

// The step's requests and replies with plain socket calls: the same frames,
// sizes and waits, against the same simulator.
class plain_requests {
public:
    plain_requests() {
        int server = -1;
        std::tie(client, server) = loopback_connection();
        peer = std::make_unique<simulator>(server);
    }
    ~plain_requests() {
        ::shutdown(client, SHUT_RDWR);
        peer.reset();
        ::close(client);
    }

    // `working` is the step's own time off the wire, spent busy after the
    // flag that opens the network phase, where the step spends it: the
    // simulator's thread waits as long before the next frames as it does for
    // the step.
    void run_step(std::chrono::duration<double> working) {
        peer->begin_step();
        std::size_t index = 0;
        for (const request_shape& request : k_main_path) {
            if (index++ == k_network_phase) {
                const auto until = clock_type::now() + working;
                while (clock_type::now() < until) {
                }
            }
            frame.assign(12 + request.payload, 0);
            frame[0] = 12;
            frame[4] = static_cast<std::uint8_t>(request.type);
            frame[8] = static_cast<std::uint8_t>(request.payload);
            if (!write_all(client, frame.data(), frame.size())) throw std::runtime_error("plain request failed");
            if (answers(request.type) && !read_exactly(client, reply, sizeof reply)) {
                throw std::runtime_error("plain reply failed");
            }
        }
        benchmark::DoNotOptimize(reply);
    }
    // The simulator has read the step's frames, all of the main path's types.
    bool arrived() { return peer->end_step(); }

private:
    int client = -1;
    std::unique_ptr<simulator> peer;
    std::vector<std::uint8_t> frame;
    std::uint8_t reply[16] = {};
};

// A controller with its network, in a directory of its own, without a
// screen.
class controller_setup {
public:
    controller_setup() : directory(std::filesystem::temp_directory_path() / ("kv_step_bench_" + std::to_string(getpid()))) {
        std::filesystem::create_directories(directory);
        std::filesystem::current_path(directory);
        ::unsetenv("TERM");
        rig.set_up();
        rig.start_stepping();
        const auto [sim_end, controller_end] = loopback_connection();
        sim = std::make_unique<simulator>(sim_end);
        rig.attach_socket(controller_end);
    }
    ~controller_setup() {
        rig.controller.reset();
        sim.reset();
        rig.tear_down();
        std::filesystem::current_path(directory.parent_path());
        std::filesystem::remove_all(directory);
    }

    std::filesystem::path directory;
    test_support::controller_rig rig;
    std::unique_ptr<simulator> sim;
};

void BM_MainPathStep(benchmark::State& state) {
    controller_setup setup;
    // The first ten steps wait for the start; every step after them takes
    // the main path (a fresh network steers straight and stops).
    for (int i = 0; i < 10; ++i) setup.rig.controller->step();
    plain_requests plain;
    using seconds = std::chrono::duration<double>;
    seconds wire{0}, working{0}, pause{0}, plain_wire{0};
    for (auto _ : state) {
        setup.sim->begin_step();
        g_step_timing = {};
        const auto start = clock_type::now();
        setup.rig.controller->step();
        const seconds step = clock_type::now() - start;
        if (!setup.sim->end_step() || g_step_timing.sends != 29 || g_step_timing.receives != 15) {
            // No framing calls counted: the link did not wrap them.
            state.SkipWithError("the step did not take the main path, or its framing calls were not counted");
            break;
        }
        const seconds step_working = step - g_step_timing.wire - g_step_timing.pause;
        const auto plain_start = clock_type::now();
        plain.run_step(step_working);
        plain_wire += clock_type::now() - plain_start - step_working;
        if (!plain.arrived()) {
            state.SkipWithError("the plain frames went astray");
            break;
        }

        wire += g_step_timing.wire;
        pause += g_step_timing.pause;
        working += step_working;
    }
    const double steps = static_cast<double>(state.iterations());
    if (steps == 0) return;
    state.counters["wire_us"] = wire.count() / steps * 1e6;
    state.counters["working_us"] = working.count() / steps * 1e6;
    state.counters["pause_ms"] = pause.count() / steps * 1e3;
    state.counters["plain_wire_us"] = plain_wire.count() / steps * 1e6;
    state.counters["wire_ratio"] = wire.count() / plain_wire.count();
}
BENCHMARK(BM_MainPathStep)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The network trained by the scripted run for `steps` steps, as its file
// holds it. Built and gone before the controller makes its own network.
std::string trained_network_file(int steps) {
    std::ostringstream out(std::ios::binary);
    test_support::trained_network trained(steps);
    trained.net.save_to_stream(out);
    return out.str();
}

// The value at fraction q of the sorted samples (nearest rank).
double percentile(std::vector<double> samples, double q) {
    std::sort(samples.begin(), samples.end());
    const auto rank = static_cast<std::size_t>(q * static_cast<double>(samples.size()) + 0.999999);
    return samples[std::clamp<std::size_t>(rank, 1, samples.size()) - 1];
}

constexpr int k_trained_steps = 1000;
// What the time of a learning step beyond its pause should stay within.
constexpr double k_beyond_pause_target_ms = 5.0;

// Learning steps with switch B on, each deciding from the same network
// trained 1,000 steps: before every step the controller loads it again (as
// the load button does, seeded anew) and stands where a straight decision
// leaves it, so that the step decides. The step's time beyond its pause
// (working part, wire, bookkeeping) is reported as its median and its 95th
// percentile over the steps, with the median of its wire time.
void BM_LearningStepWithSearch(benchmark::State& state) {
    const std::string trained = trained_network_file(k_trained_steps);
    controller_setup setup;
    KelvaromController_Server& controller = *setup.rig.controller;
    std::ofstream(g_net->net_file_name(), std::ios::binary | std::ios::trunc) << trained;
    for (int i = 0; i < 10; ++i) controller.step();
    using milliseconds = std::chrono::duration<double, std::milli>;
    std::vector<double> beyond_pause;
    std::vector<double> wire;
    std::uint32_t seed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!controller.reload_net()) {
            state.SkipWithError("the trained network did not load");
            break;
        }
        controller.state = STOP;
        controller.setOperatorCommand(SWITCH_B_ON);
        ai::random15_seed(++seed);
        // Only a search's closing evaluation counts the cells of the trace.
        controller.calibration_trace.cell_counter = 0;
        setup.sim->begin_step();
        g_step_timing = {};
        state.ResumeTiming();

        const auto start = clock_type::now();
        controller.step();
        const milliseconds step = clock_type::now() - start;

        state.PauseTiming();
        if (!setup.sim->end_step() || g_step_timing.pause.count() == 0) {
            state.SkipWithError("the step did not take the main path, or its pause was not timed");
            break;
        }
        const bool searched = controller.calibration_trace.cell_counter > 0;
        if (controller.learn_mode != 1 || controller.switch_b == 0.0f || !searched) {
            state.SkipWithError("the step did not learn with switch B on, or ran no energy search");
            break;
        }
        beyond_pause.push_back((step - g_step_timing.pause).count());
        wire.push_back(milliseconds(g_step_timing.wire).count());
        state.ResumeTiming();
    }
    if (beyond_pause.empty()) return;
    state.counters["beyond_pause_p50_ms"] = percentile(beyond_pause, 0.50);
    state.counters["beyond_pause_p95_ms"] = percentile(beyond_pause, 0.95);
    // Part of the time beyond the pause that no search work can shorten.
    state.counters["wire_p50_ms"] = percentile(wire, 0.50);
    state.counters["target_p95_ms"] = k_beyond_pause_target_ms;
}
BENCHMARK(BM_LearningStepWithSearch)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
