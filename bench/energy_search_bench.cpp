// The decision's speed: a network of the running shape trained for 1,000
// scripted steps and saved in memory (tests/support/decision_states.h);
// decision d loads it, runs the next step up to the energy search and times
// the search with the controller's threshold function, once with the
// evaluation memo (the path the controller takes) and once with every
// evaluation in full, the two interleaved and from the same state. Reports
// per decision the median, the spread and the evaluations per second of each
// path, their ratio, and whether both paths left the same bits.
//
// Usage: bench_energy_search [decisions (15)] [training steps (1000)] [paths]
// paths: both (the default), or memo or plain alone for a profiler's run,
// which then compares nothing.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <time.h>

#include "controller/kelvarom_controller.h"
#include "network/operant_energy_search.h"
#include "tests/support/decision_states.h"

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

// One decision through one path from decision d's state; what it left.
std::vector<std::uint32_t> run_decision(test_support::saved_decisions& states, int d, bool plain, path_figures& out) {
    if (!states.prepare(d)) {
        const std::string_view why = states.net().load_failure().text();
        std::fprintf(stderr, "the saved network did not load: %.*s\n", static_cast<int>(why.size()), why.data());
        std::exit(1);
    }
    states.net().plain_energy_evaluation = plain;
    ai::calibration_trace trace;
    const double cpu_start = thread_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    ai::operant_energy_search search(&states.net());
    search.run(&trace, &KelvaromController_Server::thresholdOutput);
    const auto end = std::chrono::steady_clock::now();
    const double cpu_ms = thread_cpu_ms() - cpu_start;
    out.ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    out.cpu_ms.push_back(cpu_ms);
    out.total_ms += cpu_ms;
    const auto& c = states.net().evaluation_memo().statistics();
    out.energy_hits += c.energy_hits;
    out.prediction_hits += c.prediction_hits;
    out.full += c.full;
    out.evaluations += c.energy_hits + c.prediction_hits + c.full;
    return test_support::search_outcome(&trace);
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
    const int count = argc > 1 ? std::atoi(argv[1]) : 15;
    const int steps = argc > 2 ? std::atoi(argv[2]) : 1000;
    const std::string paths = argc > 3 ? argv[3] : "both";
    if (paths != "both" && paths != "memo" && paths != "plain") {
        std::fprintf(stderr, "paths: both, memo or plain, not %s\n", paths.c_str());
        return 2;
    }

    const auto train_start = std::chrono::steady_clock::now();
    test_support::saved_decisions states(steps);
    const double train_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - train_start).count();
    std::int64_t classifiers = 0;
    ai::pipelines_collection::for_each_classifier_bucket(
        [&classifiers](ai::classifier_bucket& b) { classifiers += b.operants.size() + b.inputs.size(); });
    std::printf("trained %d steps in %.0f ms: %lld classifiers in the bucket table\n", steps, train_ms,
                static_cast<long long>(classifiers));

    path_figures fast;
    path_figures plain;
    int identical = 0;
    if (paths != "both") {
        const bool plain_only = paths == "plain";
        for (int d = 0; d < count; ++d) run_decision(states, d, plain_only, plain_only ? plain : fast);
        if (count > 0) report(plain_only ? "plain" : "memo", plain_only ? plain : fast);
        return 0;
    }
    for (int d = 0; d < count; ++d) {
        // Each path goes first in every other decision.
        const bool plain_first = d % 2 == 1;
        const auto first = run_decision(states, d, plain_first, plain_first ? plain : fast);
        const auto second = run_decision(states, d, !plain_first, plain_first ? fast : plain);
        if (first == second) ++identical;
    }
    if (count == 0) return 0;
    report("memo", fast);
    report("plain", plain);
    std::printf("plain / memo, median processor time: %.1f  (target >= 60)\n",
                percentile(plain.cpu_ms, 0.5) / percentile(fast.cpu_ms, 0.5));
    std::printf("decisions that left the same bits in both paths: %d of %d\n", identical, count);
    return identical == count ? 0 : 1;
}
