// The decision's speed: a network of the running shape trained for 1,000
// scripted steps (tests/support/trained_network.h), brought to the point of
// a decision, then the operant energy search run again and again: with the
// evaluation memo (the path the controller takes) and with every evaluation
// run in full. Reports per decision the median, the spread and the
// evaluations per second of each path, and their ratio.
//
// Usage: bench_energy_search [decisions with the memo (21)] [plain (5)]
//        [training steps (1000)]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <time.h>

#include "containers/random15.h"
#include "network/operant_energy_search.h"
#include "tests/support/trained_network.h"

namespace {

// The calling thread's processor time: on a shared machine the wall clock
// also counts the time other processes held the core.
double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1.0e6;
}

struct path_figures {
    std::vector<double> ms;
    std::vector<double> cpu_ms;
    std::int64_t evaluations = 0;
    std::int64_t energy_hits = 0;
    std::int64_t prediction_hits = 0;
    std::int64_t full = 0;
    double total_ms = 0.0;
};

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const double at = p * static_cast<double>(v.size() - 1);
    const auto lo = static_cast<std::size_t>(at);
    const std::size_t hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (v[hi] - v[lo]) * (at - static_cast<double>(lo));
}

void run_decisions(test_support::trained_network& trained, bool plain, int count, path_figures& out) {
    trained.net.plain_energy_evaluation = plain;
    for (int d = 0; d < count; ++d) {
        ai::calibration_trace trace;
        ai::random15_seed(static_cast<std::uint32_t>(d + 1));
        const double cpu_start = thread_cpu_ms();
        const auto start = std::chrono::steady_clock::now();
        ai::operant_energy_search search(&trained.net);
        search.run(&trace, [](float v, std::int32_t) { return v; });
        const auto end = std::chrono::steady_clock::now();
        const double cpu_ms = thread_cpu_ms() - cpu_start;
        out.ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
        out.cpu_ms.push_back(cpu_ms);
        out.total_ms += cpu_ms;
        const auto& c = trained.net.evaluation_memo().statistics();
        out.energy_hits += c.energy_hits;
        out.prediction_hits += c.prediction_hits;
        out.full += c.full;
        out.evaluations += c.energy_hits + c.prediction_hits + c.full;
    }
}

void report(const char* name, const path_figures& f) {
    const double per_decision = static_cast<double>(f.evaluations) / static_cast<double>(f.ms.size());
    std::printf("%-6s decisions %3zu  processor time: median %8.3f ms  min %8.3f  p10 %8.3f  p90 %8.3f  max %8.3f\n",
                name, f.cpu_ms.size(), percentile(f.cpu_ms, 0.5), percentile(f.cpu_ms, 0.0),
                percentile(f.cpu_ms, 0.1), percentile(f.cpu_ms, 0.9), percentile(f.cpu_ms, 1.0));
    std::printf("       wall clock: median %8.3f ms  min %8.3f  max %8.3f\n", percentile(f.ms, 0.5),
                percentile(f.ms, 0.0), percentile(f.ms, 1.0));
    std::printf("       evaluations/decision %.0f  evaluations per processor second %.0f  (whole %lld, predictions reused %lld, "
                "full %lld)\n",
                per_decision, static_cast<double>(f.evaluations) / (f.total_ms / 1000.0),
                static_cast<long long>(f.energy_hits), static_cast<long long>(f.prediction_hits),
                static_cast<long long>(f.full));
}

}  // namespace

int main(int argc, char** argv) {
    const int fast_count = argc > 1 ? std::atoi(argv[1]) : 21;
    const int plain_count = argc > 2 ? std::atoi(argv[2]) : 5;
    const int steps = argc > 3 ? std::atoi(argv[3]) : 1000;

    const auto train_start = std::chrono::steady_clock::now();
    test_support::trained_network trained(steps);
    trained.decision_ready();
    const double train_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - train_start).count();
    std::int64_t classifiers = 0;
    ai::pipelines_collection::for_each_classifier_bucket(
        [&classifiers](ai::classifier_bucket& b) { classifiers += b.operants.size() + b.inputs.size(); });
    std::printf("trained %d steps in %.0f ms: %lld classifiers in the bucket table\n", steps, train_ms,
                static_cast<long long>(classifiers));

    path_figures fast;
    path_figures plain;
    run_decisions(trained, false, fast_count, fast);
    run_decisions(trained, true, plain_count, plain);
    if (fast_count > 0) report("memo", fast);
    if (plain_count > 0) report("plain", plain);
    if (fast_count > 0 && plain_count > 0) {
        std::printf("plain / memo, median processor time: %.1f\n",
                    percentile(plain.cpu_ms, 0.5) / percentile(fast.cpu_ms, 0.5));
    }
    return 0;
}
