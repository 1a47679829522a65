// The mode-3 classifier bucket pass that every evaluation of the energy
// search runs, over a network of the running shape (3 inputs, 2 outputs, one
// pipeline-13 element) trained for 300 scripted steps: passes per second,
// the buckets and classifiers one pass visits, and the heap blocks it asks
// for (it should ask for none). The baseline for the energy search's target.
//
// A training step runs what the control step runs in learning mode, as far
// as the network has it: the pipeline-13 reference and value, the inputs and
// the operant values, the net step, the echo-line update with the bucket
// statistics, the bucket learn pass, the step of all pipelines, the
// re-encoding and the end-of-step reset. The learning of the operant lines'
// own classifiers is left out; the bucket table does not depend on it.
#include <cmath>
#include <cstdint>

#include <benchmark/benchmark.h>

#include "bench/heap_requests.h"
#include "containers/random15.h"
#include "net/cell_list.h"
#include "network/network.h"
#include "passes/classifier_bucket_passes.h"
#include "passes/classifier_bucket_walk.h"
#include "passes/classifier_learn_passes.h"

namespace {

constexpr int k_training_steps = 300;

using network = ai::operant_kelvar1_with_echolines_ct;

// Operator switches that flip at different periods, operant values from the
// calibration levels, and a reference that swings slowly.
void training_step(network& net, int t) {
    const float reference = 0.5f + 0.4f * std::sin(0.07f * static_cast<float>(t));
    net.set_pipeline13_reference_and_value({reference, 1.0f}, {0.0f, 0.0f}, {reference * 0.5f, 1.0f});
    const float inputs[8] = {static_cast<float>((t / 40) % 2), static_cast<float>((t / 25) % 2),
                             static_cast<float>((t / 60) % 2), 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    net.set_inputs_n<8>(inputs);
    static constexpr float levels[4] = {0.0f, 0.28f, -0.28f, 1.2f};
    const float operants[2] = {levels[(t / 7) % 4], levels[(t / 11 + 1) % 4]};
    net.set_operant_values_n<2>(operants);
    net.net_step_cells();
    net.pre_update_walk();
    net.update_echoline_cells();
    ai::classifier_bucket_learn_pass();
    net.step_pipelines();
    net.re_encode_cells();
    net.end_step_reset();
}

struct trained_network {
    network net;
    trained_network() {
        ai::random15_seed(1);
        net.resize_pipeline1_level2(3);
        net.resize_pipeline3_level2(2);
        net.resize_pipeline13_level2_locked();
        // The current records that the pass reads are those of the last
        // step's re-encoding.
        for (int t = 0; t < k_training_steps; ++t) training_step(net, t);
    }
};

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

template <ai::bucket_walk Walk>
void run_pass(benchmark::State& state, bool latest_input) {
    trained_network trained;
    const visit_counts visits = count_visits<Walk>();
    std::int64_t requests = 0;
    {
        bench_support::heap_requests counting;
        for (auto _ : state) ai::classifier_bucket_pass(3, latest_input);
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

}  // namespace
