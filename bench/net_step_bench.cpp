// The net step over the running network's shape (3 inputs, 4 outputs, 1
// pipeline-13 element): steps per second, and the heap blocks it asks for
// per step (counted through the runtime's heap hooks; it should ask for
// none). The baseline for the cost of a control step's network work.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "containers/float_modes.h"
#include "net/pipelines_collection.h"
#include "passes/net_step.h"
#include "passes/values_by_count.h"
#include "runtime/mm_allocate.h"
#include "tests/passes/pass_test_network.h"

namespace {

// Heap blocks asked for while installed; served by malloc.
std::int64_t g_heap_requests = 0;
void* counting_allocate(std::size_t size, std::size_t alignment) {
    ++g_heap_requests;
    void* p = nullptr;
    return posix_memalign(&p, alignment < sizeof(void*) ? sizeof(void*) : alignment, size == 0 ? 1 : size) == 0 ? p
                                                                                                               : nullptr;
}
void counting_release(void* p) { std::free(p); }
constexpr runtime_heap_hooks counting_hooks{&counting_allocate, &counting_release};

void BM_NetStepCells(benchmark::State& state) {
    ai::setup_sse_float_modes();
    pass_tests::test_network net(3, 4);
    const float operants[4] = {0.0f, 0.28f, -0.28f, 1.2f};
    ai::set_operant_values_n<4>(operants);
    ai::pipelines_collection::pipeline13_element_at(0)->reference_cell.value = {0.5f, 1.0f};
    float inputs[8] = {1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};

    g_heap_requests = 0;
    set_runtime_heap_hooks_for_tests(&counting_hooks);
    std::int64_t step = 0;
    for (auto _ : state) {
        inputs[1] = static_cast<float>(++step & 1);
        ai::set_inputs_n<8>(inputs);
        ai::net_step_cells();
    }
    set_runtime_heap_hooks_for_tests(nullptr);

    state.counters["steps/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["allocs/step"] =
        benchmark::Counter(static_cast<double>(g_heap_requests), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_NetStepCells);

}  // namespace
