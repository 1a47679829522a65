// The mode-3 classifier bucket pass that every evaluation of the energy
// search runs, over a network of the running shape (3 inputs, 2 outputs, one
// pipeline-13 element) trained for 300 scripted steps
// (tests/support/trained_network.h, the forced turns set with the inputs):
// passes per second, the buckets and classifiers one pass visits, and the
// heap blocks it asks for (it should ask for none). The baseline for the
// energy search's target. The sparse form and the plan built from it
// (current_prediction_plan.h) are those of the evaluation memo's full
// evaluations.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "bench/heap_requests.h"
#include "net/cell_list.h"
#include "passes/classifier_bucket_passes.h"
#include "passes/classifier_bucket_walk.h"
#include "passes/current_prediction_plan.h"
#include "tests/support/trained_network.h"

namespace {

constexpr int k_training_steps = 300;

struct visit_counts {
    std::int64_t buckets = 0;
    std::int64_t classifiers = 0;
};

template <ai::bucket_walk Walk>
visit_counts count_visits() {
    visit_counts n;
    ai::walk_classifier_buckets<Walk, true>(
        *ai::pipelines_collection::classifier_buckets,
        [&n](ai::classifier_bucket& b, const ai::weights_A<32>&, std::int32_t) {
            ++n.buckets;
            n.classifiers += b.operants.size() + b.inputs.size();
        });
    return n;
}

std::int64_t table_classifiers() {
    std::int64_t n = 0;
    ai::pipelines_collection::for_each_classifier_bucket(
        [&n](ai::classifier_bucket& b) { n += b.operants.size() + b.inputs.size(); });
    return n;
}

enum class pass_form { plain, sparse, plan };

template <ai::bucket_walk Walk>
void run_pass(benchmark::State& state, bool latest_input, pass_form form = pass_form::plain) {
    // The current records that the pass reads are those of the last step's
    // re-encoding.
    test_support::trained_network trained(k_training_steps, 1, test_support::forced_turn_at::net_step);
    const visit_counts visits = count_visits<Walk>();
    std::int64_t requests = 0;
    {
        bench_support::heap_requests counting;
        ai::current_prediction_plan plan;
        if (form == pass_form::plan) plan.build();
        switch (form) {
            case pass_form::plain:
                for (auto _ : state) ai::classifier_bucket_pass(3, latest_input);
                break;
            case pass_form::sparse:
                for (auto _ : state) ai::classifier_bucket_pass_current_sparse(latest_input);
                break;
            case pass_form::plan:
                for (auto _ : state) plan.run(latest_input);
                break;
        }
        requests = counting.count();
    }

    state.counters["passes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["buckets/pass"] = static_cast<double>(visits.buckets);
    state.counters["classifiers/pass"] = static_cast<double>(visits.classifiers);
    state.counters["classifiers"] = static_cast<double>(table_classifiers());
    state.counters["allocs/pass"] =
        benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kAvgIterations);
}

void BM_BucketPassCurrent(benchmark::State& state) { run_pass<ai::bucket_walk::current>(state, false); }
BENCHMARK(BM_BucketPassCurrent);
void BM_BucketPassCurrentLatestInput(benchmark::State& state) {
    run_pass<ai::bucket_walk::current_latest_input>(state, true);
}
BENCHMARK(BM_BucketPassCurrentLatestInput);
void BM_BucketPassCurrentSparse(benchmark::State& state) {
    run_pass<ai::bucket_walk::current>(state, false, pass_form::sparse);
}
BENCHMARK(BM_BucketPassCurrentSparse);
void BM_BucketPassCurrentSparseLatestInput(benchmark::State& state) {
    run_pass<ai::bucket_walk::current_latest_input>(state, true, pass_form::sparse);
}
BENCHMARK(BM_BucketPassCurrentSparseLatestInput);
void BM_BucketPassCurrentPlan(benchmark::State& state) {
    run_pass<ai::bucket_walk::current>(state, false, pass_form::plan);
}
BENCHMARK(BM_BucketPassCurrentPlan);

}  // namespace
