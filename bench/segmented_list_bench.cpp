// The segmented list against std::vector and std::deque of the same 10,000
// value pairs: a sequential walk (the list's iterator with its at-end flag)
// and random access by index (the list's cached segment lookup). After the
// runs the list's times are printed as ratios to the other two.
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "containers/cell_value.h"
#include "containers/list_iterator.h"
#include "containers/segmented_list.h"

namespace {

// Times six benchmarks over one shared data set and prints how the segmented list compares. The
// data set is built once, on first use, and each benchmark fetches it before its timed loop, so
// filling the containers is not measured. During the runs the reporter stores times under the
// benchmarks' names. Once they are all over, main asks it for four quotients by those same names.
constexpr std::int32_t k_pairs = 10000;
constexpr std::size_t k_lookups = 4096;

using pair_list = linked_list::segmented_linked_list_customsize<ai::cell_value>;

struct containers {
    pair_list list;
    std::vector<ai::cell_value> vector;
    std::deque<ai::cell_value> deque;
    std::vector<std::int32_t> indices;

    containers() {
        for (std::int32_t i = 0; i < k_pairs; ++i) {
            // The values repeat with periods 97 and 5: pair 100 is made from 3 * 0.01 = 0.03 and 1
            // + 0 = 1. All three containers get the same pairs in the same order, so the sums add
            // the same numbers.
            const ai::cell_value v = ai::make_value(static_cast<float>(i % 97) * 0.01f, 1.0f + static_cast<float>(i % 5));
            list.push_back(v);
            vector.push_back(v);
            deque.push_back(v);
        }
        // The fixed seed keeps the lookups the same from run to run with a given standard library.
        // The distribution includes both its bounds, hence k_pairs - 1.
        std::mt19937 random(12345);
        std::uniform_int_distribution<std::int32_t> pick(0, k_pairs - 1);
        for (std::size_t i = 0; i < k_lookups; ++i) indices.push_back(pick(random));
    }
    ~containers() { list.clear(); }
};

containers& data() {
    static containers d;
    return d;
}

void BM_WalkSegmentedList(benchmark::State& state) {
    pair_list& list = data().list;
    for (auto _ : state) {
        // Both locals start afresh on each iteration: at_end is true after a finished walk and
        // would end the next one at once.
        float sum = 0.0f;
        bool at_end = false;
        for (linked_list::segmented_list_iterator<ai::cell_value> it(&list, &at_end); !at_end; it.advance(&at_end)) {
            sum += it.get(false, false)->weighted_sum;
        }
        // Without a use of the sum the compiler could drop the whole walk.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * k_pairs);
}
BENCHMARK(BM_WalkSegmentedList);

template <class Container>
void walk(benchmark::State& state, Container& c) {
    for (auto _ : state) {
        float sum = 0.0f;
        for (const ai::cell_value& v : c) sum += v.weighted_sum;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * k_pairs);
}
void BM_WalkVector(benchmark::State& state) { walk(state, data().vector); }
BENCHMARK(BM_WalkVector);
void BM_WalkDeque(benchmark::State& state) { walk(state, data().deque); }
BENCHMARK(BM_WalkDeque);

void BM_AtSegmentedList(benchmark::State& state) {
    containers& d = data();
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::int32_t i : d.indices) sum += d.list.at(i)->weighted_sum;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * k_lookups));
}
BENCHMARK(BM_AtSegmentedList);

template <class Container>
void index(benchmark::State& state, Container& c) {
    // Fetched once outside the timed loop, so that only the container's own indexing is measured.
    const std::vector<std::int32_t>& indices = data().indices;
    for (auto _ : state) {
        float sum = 0.0f;
        for (std::int32_t i : indices) sum += c[static_cast<std::size_t>(i)].weighted_sum;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * k_lookups));
}
void BM_AtVector(benchmark::State& state) { index(state, data().vector); }
BENCHMARK(BM_AtVector);
void BM_AtDeque(benchmark::State& state) { index(state, data().deque); }
BENCHMARK(BM_AtDeque);

// Keeps each benchmark's time per iteration for the ratios: the median when
// the runs are repeated, else the run's own.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    // Repeated runs share one name, so a later run overwrites an earlier one until the median
    // replaces them: runs of 10, 12 and 11 leave 11. A name in medians takes no further single-run
    // time.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.run_name.str();
            if (run.run_type == Run::RT_Iteration && medians.count(name) == 0) {
                times[name] = run.GetAdjustedRealTime();
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times[name] = run.GetAdjustedRealTime();
                medians.insert(name);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void print_ratio(const char* what, const std::string& list, const std::string& other) const {
        const auto a = times.find(list);
        const auto b = times.find(other);
        // A filter on the command line can leave out either benchmark; its ratio is then skipped
        // without a message. Times of 30 and 20 print 1.50: the list is slower.
        if (a == times.end() || b == times.end() || b->second <= 0.0) return;
        std::printf("%-44s %6.2f\n", what, a->second / b->second);
    }

    std::map<std::string, double> times;
    std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
    // Initialize removes the flags it knows from argv, so whatever remains is unrecognized and
    // ends the program before anything runs.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nsegmented list time / other container time:\n");
    // The names must match the registered functions exactly: after a rename the lookup fails and
    // the line silently disappears.
    reporter.print_ratio("sequential walk / std::vector", "BM_WalkSegmentedList", "BM_WalkVector");
    reporter.print_ratio("sequential walk / std::deque", "BM_WalkSegmentedList", "BM_WalkDeque");
    reporter.print_ratio("random at(i) / std::vector", "BM_AtSegmentedList", "BM_AtVector");
    reporter.print_ratio("random at(i) / std::deque", "BM_AtSegmentedList", "BM_AtDeque");
    benchmark::Shutdown();
    return 0;
}
