// A whole main-path control step against a simulator on loopback TCP, split
// into its wire time (the step's 29 requests and 15 replies), its working
// part (from the flag that opens it to the flag that opens the end part: the
// test-series line, the network phase with its read-outs and data-log line,
// and two short texts sent on the way, which need no reply) and the pause
// at its end. The simulator stamps the frames that bound the
// parts as they arrive. Each iteration also runs the same 29 requests and 15
// replies over plain sockets, so that load on the machine hits both alike;
// wire_ratio is the step's wire time over theirs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/plain_sockets.h"
#include "controller/controller_globals.h"
#include "controller/kelvarom_controller.h"
#include "runtime/my_semaphore.h"
#include "server/my_socket.h"
#include "server/process_state.h"
#include "server/server_log.h"
#include "server/winsock.h"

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
// Frames of a step that bound its parts: the flag that opens the working
// part, the flag that opens the end part, and the last text, after which
// the step pauses.
constexpr std::size_t k_working_start = 14;
constexpr std::size_t k_working_end = 17;
constexpr std::size_t k_last_frame = 28;

bool answers(std::uint32_t type) { return type == 3 || type == 4 || type == 16 || type == 17; }

std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The simulator's end: answers every data request with a four-byte value
// (the step number counts up) and stamps the frames of the current step.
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
    // Waits until the step's frames are in; false when they are not 29.
    bool end_step(std::array<clock_type::time_point, 29>& stamps_out) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(5), [&] { return frames >= k_main_path.size(); });
        stamps_out = stamps;
        return frames == k_main_path.size() && main_path_shape;
    }

private:
    void serve() {
        std::uint8_t header[12];
        std::vector<std::uint8_t> payload;
        std::int32_t step_number = 0;
        while (read_exactly(socket, header, sizeof header)) {
            const auto now = clock_type::now();
            const std::uint32_t type = le32(header + 4);
            payload.resize(le32(header + 8));
            if (!payload.empty() && !read_exactly(socket, payload.data(), payload.size())) return;
            {
                std::lock_guard lock(mutex);
                if (frames == 0) main_path_shape = true;
                if (frames < stamps.size()) {
                    stamps[frames] = now;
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
    std::array<clock_type::time_point, 29> stamps{};
    std::thread worker;
};

// The step's requests and replies with plain socket calls: the same frames,
// sizes and waits.
class plain_requests {
public:
    plain_requests() {
        std::tie(client, server) = loopback_connection();
        echo = std::thread([this] {
            std::uint8_t header[12];
            std::vector<std::uint8_t> payload;
            const std::uint8_t reply[16] = {12, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 7, 0, 0, 0};
            while (read_exactly(server, header, sizeof header)) {
                payload.resize(le32(header + 8));
                if (!payload.empty() && !read_exactly(server, payload.data(), payload.size())) return;
                if (answers(le32(header + 4)) && !write_all(server, reply, sizeof reply)) return;
            }
        });
    }
    ~plain_requests() {
        ::shutdown(client, SHUT_RDWR);
        echo.join();
        ::close(client);
        ::close(server);
    }

    void run_step() {
        for (const request_shape& request : k_main_path) {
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

private:
    int client = -1;
    int server = -1;
    std::vector<std::uint8_t> frame;
    std::uint8_t reply[16] = {};
    std::thread echo;
};

// A controller with its network, in a directory of its own, without a
// screen.
class controller_setup {
public:
    controller_setup() : directory(std::filesystem::temp_directory_path() / ("kv_step_bench_" + std::to_string(getpid()))) {
        std::filesystem::create_directories(directory);
        std::filesystem::current_path(directory);
        ::unsetenv("TERM");
        g_server_log.open("server.log");
        g_controller_data_log.open("kelvarom_controller.data");
        net_exist_semaphore = new mySemaphore("net_exist_semaphore");
        step_completion_semaphore = new mySemaphore("step_completion_semaphore");
        controller = std::make_unique<KelvaromController_Server>();
        controller->restart();
        const auto [sim_end, controller_end] = loopback_connection();
        sim = std::make_unique<simulator>(sim_end);
        initialize_winsock();
        connection = std::make_unique<myTcpSocket>(controller_end);
        controller->socket = connection.get();
    }
    ~controller_setup() {
        controller.reset();
        sim.reset();
        connection.reset();
        delete net_exist_semaphore;
        net_exist_semaphore = nullptr;
        delete step_completion_semaphore;
        step_completion_semaphore = nullptr;
        std::filesystem::current_path(directory.parent_path());
        std::filesystem::remove_all(directory);
    }

    std::filesystem::path directory;
    std::unique_ptr<KelvaromController_Server> controller;
    std::unique_ptr<simulator> sim;
    std::unique_ptr<myTcpSocket> connection;
};

void BM_MainPathStep(benchmark::State& state) {
    controller_setup setup;
    // The first ten steps wait for the start; every step after them takes
    // the main path (a fresh network steers straight and stops).
    for (int i = 0; i < 10; ++i) setup.controller->step();
    plain_requests plain;
    using seconds = std::chrono::duration<double>;
    seconds wire{0}, working{0}, pause{0}, plain_wire{0};
    std::array<clock_type::time_point, 29> stamps{};
    for (auto _ : state) {
        setup.sim->begin_step();
        const auto start = clock_type::now();
        setup.controller->step();
        const auto end = clock_type::now();
        if (!setup.sim->end_step(stamps)) {
            state.SkipWithError("the step did not take the main path");
            break;
        }
        const auto plain_start = clock_type::now();
        plain.run_step();
        plain_wire += clock_type::now() - plain_start;

        const seconds step_working = stamps[k_working_end] - stamps[k_working_start];
        const seconds step_pause = end - stamps[k_last_frame];
        working += step_working;
        pause += step_pause;
        wire += (end - start) - step_working - step_pause;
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

}  // namespace
