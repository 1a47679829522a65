// The draws of one decision (some 32,000) from the 15-bit generator: one
// atomic update each, and in a draw session as the search makes them.
#include <cstdint>

#include <benchmark/benchmark.h>

#include "containers/random15.h"

namespace {

constexpr int k_decision_draws = 32768;

std::int32_t draw_all() {
    std::int32_t sum = 0;
    for (int i = 0; i < k_decision_draws; ++i) sum += ai::random15_next();
    return sum;
}

void BM_Random15DecisionDraws(benchmark::State& state) {
    const bool in_session = state.range(0) != 0;
    ai::random15_seed(1);
    for (auto _ : state) {
        if (in_session) {
            const ai::random15_block_session session;
            benchmark::DoNotOptimize(draw_all());
        } else {
            benchmark::DoNotOptimize(draw_all());
        }
    }
    state.SetItemsProcessed(state.iterations() * k_decision_draws);
}
BENCHMARK(BM_Random15DecisionDraws)->ArgName("session")->Arg(0)->Arg(1);

}  // namespace
