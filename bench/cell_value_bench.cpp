// Baselines for later tuning of the energy search: the two pair operations
// it spends most of its arithmetic in, over an array too large for the
// caches; and the software reciprocal estimate against the processor's
// estimate instruction and an exact division, whose place it takes.
#include <xmmintrin.h>

#include <vector>

#include <benchmark/benchmark.h>

#include "containers/approx.h"
#include "containers/cell_value.h"
#include "containers/energy_records.h"

namespace {

constexpr std::size_t k_pairs = 1 << 20;

struct pair_arrays {
    std::vector<ai::cell_value> a, b, out;
    pair_arrays() : a(k_pairs), b(k_pairs), out(k_pairs) {
        for (std::size_t i = 0; i < k_pairs; ++i) {
            a[i] = ai::make_value(static_cast<float>(i % 97) * 0.01f, 1.0f + static_cast<float>(i % 5));
            b[i] = i % 7 == 0 ? ai::cell_value{} : ai::make_value(0.5f, 0.25f + static_cast<float>(i % 3));
        }
    }
};

pair_arrays& pairs() {
    static pair_arrays data;
    return data;
}

void BM_ValueAddScaled(benchmark::State& state) {
    pair_arrays& d = pairs();
    float counter = 0.0f;
    for (auto _ : state) {
        for (std::size_t i = 0; i < k_pairs; ++i) d.out[i] = ai::value_add_scaled(d.a[i], d.b[i], 0.8f, &counter);
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(counter);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * k_pairs));
}
BENCHMARK(BM_ValueAddScaled);

void BM_ValueDiff(benchmark::State& state) {
    pair_arrays& d = pairs();
    for (auto _ : state) {
        for (std::size_t i = 0; i < k_pairs; ++i) d.out[i] = ai::value_diff(d.a[i], d.b[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * k_pairs));
}
BENCHMARK(BM_ValueDiff);

constexpr std::size_t k_floats = 4096;

std::vector<float>& divisors() {
    static std::vector<float> data = [] {
        std::vector<float> v(k_floats);
        for (std::size_t i = 0; i < k_floats; ++i) v[i] = 0.75f + static_cast<float>(i) * 0.37f;
        return v;
    }();
    return data;
}

template <class F>
void reciprocals(benchmark::State& state, F f) {
    std::vector<float>& x = divisors();
    std::vector<float> out(k_floats);
    for (auto _ : state) {
        for (std::size_t i = 0; i < k_floats; ++i) out[i] = f(x[i]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * k_floats));
}

void BM_ReciprocalSoftwareEstimate(benchmark::State& state) {
    reciprocals(state, [](float x) { return ai::approx_reciprocal(x); });
}
BENCHMARK(BM_ReciprocalSoftwareEstimate);

void BM_ReciprocalInstruction(benchmark::State& state) {
    reciprocals(state, [](float x) { return _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(x))); });
}
BENCHMARK(BM_ReciprocalInstruction);

void BM_ReciprocalDivision(benchmark::State& state) {
    reciprocals(state, [](float x) { return 1.0f / x; });
}
BENCHMARK(BM_ReciprocalDivision);

// The mixture of the levels-mode-0 input term: 36 terms (the term count of
// a network of 35 inputs and one pipeline-13 cell) scaled into a record, and
// summed against a baseline.
struct term_records {
    ai::owned_level_record mine;
    ai::owned_level_record theirs;
    term_records() {
        for (int i = 0; i < 36; ++i) {
            mine.record.append_level(0.01f * static_cast<float>(i));
            theirs.record.append_level(0.5f - 0.02f * static_cast<float>(i));
        }
    }
};

void BM_TermsAddScaled36(benchmark::State& state) {
    term_records r;
    for (auto _ : state) {
        r.mine.record.add_scaled(r.theirs.record, 0.5f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_TermsAddScaled36);

void BM_TermsAbsSum36(benchmark::State& state) {
    term_records r;
    for (auto _ : state) benchmark::DoNotOptimize(r.mine.record.abs_sum_with(r.theirs.record));
}
BENCHMARK(BM_TermsAbsSum36);

}  // namespace
