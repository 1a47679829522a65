// A control step is a chain of small request/reply exchanges with the
// simulator, so the framing must add little to a round trip over plain
// sockets: a 12-byte request out, a reply with a 4-byte payload back, both
// ends on loopback with TCP_NODELAY. The ratio benchmark interleaves batches
// of both kinds so that load on the machine hits them alike.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <thread>

#include <benchmark/benchmark.h>

#include "bench/plain_sockets.h"
#include "server/message.h"
#include "server/my_socket.h"
#include "server/winsock.h"

namespace {

using bench_support::loopback_connection;
using bench_support::read_exactly;
using bench_support::write_all;

constexpr std::uint32_t k_request = 16;
constexpr std::uint32_t k_reply = 1;
constexpr std::size_t k_request_size = 12;
constexpr std::size_t k_reply_size = 16;

// The same bytes as the framed exchange, with no framing code at all.
class plain_pair {
public:
    plain_pair() {
        std::tie(client, server) = loopback_connection();
        echo = std::thread([this] {
            std::uint8_t request[k_request_size];
            const std::uint8_t answer[k_reply_size] = {12, 0, 0, 0, k_reply, 0, 0, 0, 4, 0, 0, 0, 42, 0, 0, 0};
            while (read_exactly(server, request, sizeof request) && write_all(server, answer, sizeof answer)) {
            }
        });
    }
    ~plain_pair() {
        ::shutdown(client, SHUT_RDWR);
        echo.join();
        ::close(client);
        ::close(server);
    }
    void round_trip() {
        const std::uint8_t request[k_request_size] = {12, 0, 0, 0, k_request, 0, 0, 0, 0, 0, 0, 0};
        if (!write_all(client, request, sizeof request) || !read_exactly(client, reply, sizeof reply)) {
            throw std::runtime_error("plain round trip failed");
        }
        benchmark::DoNotOptimize(reply);
    }

private:
    int client = -1;
    int server = -1;
    std::uint8_t reply[k_reply_size] = {};
    std::thread echo;
};

// The server end answers through send_message and receive_message, as a
// simulator would answer the controller's requests.
class framed_pair {
public:
    framed_pair() {
        const auto [client_fd, server_fd] = loopback_connection();
        initialize_winsock();
        client = std::make_unique<myTcpSocket>(client_fd);
        initialize_winsock();
        server = std::make_unique<myTcpSocket>(server_fd);
        echo = std::thread([this] {
            const std::uint8_t value[4] = {42, 0, 0, 0};
            for (;;) {
                Message request;
                if (receive_message(*server, request) == RECEIVE_PEER_CLOSED) return;
                if (send_message(k_reply, value, *server) == RECEIVE_PEER_CLOSED) return;
            }
        });
    }
    ~framed_pair() {
        ::shutdown(client->getSocketId(), SHUT_RDWR);
        echo.join();
    }
    void round_trip() {
        send_message(k_request, {}, *client);
        Message reply;
        if (receive_message(*client, reply) != 4) throw std::runtime_error("framed round trip failed");
        benchmark::DoNotOptimize(reply.payload[0]);
    }

private:
    std::unique_ptr<myTcpSocket> client;
    std::unique_ptr<myTcpSocket> server;
    std::thread echo;
};

void BM_PlainRoundTrip(benchmark::State& state) {
    plain_pair pair;
    for (auto _ : state) pair.round_trip();
}
BENCHMARK(BM_PlainRoundTrip)->UseRealTime();

void BM_FramedRoundTrip(benchmark::State& state) {
    framed_pair pair;
    for (auto _ : state) pair.round_trip();
}
BENCHMARK(BM_FramedRoundTrip)->UseRealTime();

// One iteration: a batch of framed round trips, then a batch of plain ones.
// Counters: nanoseconds per round trip of each kind and framed / plain.
void BM_FramedOverPlainRatio(benchmark::State& state) {
    constexpr int batch = 64;
    framed_pair framed;
    plain_pair plain;
    std::chrono::nanoseconds framed_time{0};
    std::chrono::nanoseconds plain_time{0};
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < batch; ++i) framed.round_trip();
        auto middle = std::chrono::steady_clock::now();
        for (int i = 0; i < batch; ++i) plain.round_trip();
        auto end = std::chrono::steady_clock::now();
        framed_time += middle - start;
        plain_time += end - middle;
    }
    const double round_trips = static_cast<double>(state.iterations()) * batch;
    state.counters["framed_ns"] = static_cast<double>(framed_time.count()) / round_trips;
    state.counters["plain_ns"] = static_cast<double>(plain_time.count()) / round_trips;
    state.counters["ratio"] = static_cast<double>(framed_time.count()) / static_cast<double>(plain_time.count());
}
BENCHMARK(BM_FramedOverPlainRatio)->UseRealTime();

}  // namespace
