// The net step over the running network's shape (3 inputs, 4 outputs, 1
// pipeline-13 element): steps per second, and the heap blocks it asks for
// per step (counted through the runtime's heap hooks; it should ask for
// none). The baseline for the cost of a control step's network work.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "bench/heap_requests.h"
#include "containers/float_modes.h"
#include "net/pipelines_collection.h"
#include "passes/net_step.h"
#include "passes/values_by_count.h"
#include "tests/passes/pass_test_network.h"

namespace {

void BM_NetStepCells(benchmark::State& state) {
    ai::setup_sse_float_modes();
    pass_tests::test_network net(3, 4);
    const float operants[4] = {0.0f, 0.28f, -0.28f, 1.2f};
    ai::set_operant_values_n<4>(operants);
    ai::pipelines_collection::pipeline13_element_at(0)->reference_cell.value = {0.5f, 1.0f};
    float inputs[8] = {1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

    std::int64_t requests = 0;
    {
        bench_support::heap_requests counting;
        std::int64_t step = 0;
        for (auto _ : state) {
            inputs[1] = static_cast<float>(++step & 1);
            ai::set_inputs_n<8>(inputs);
            ai::net_step_cells();
        }
        requests = counting.count();
    }

    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["allocs/step"] =
        benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NetStepCells);

}  // namespace
