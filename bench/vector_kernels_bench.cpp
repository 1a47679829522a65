// The vector kernels against the plain element loop they must equal, for the
// lengths the network uses (4, 8) and the longest (32). Each iteration walks
// a batch of vectors, as a pass over a list of cells does. After the usual
// table the run prints, per operation and length, the plain loop's time
// divided by the kernel's (above 1: the kernel is faster).
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "containers/float_vector.h"
#include "containers/sse_kernels.h"

namespace {

constexpr std::size_t k_batch = 64;

template <std::size_t N>
struct batch {
    alignas(16) float a[k_batch][N];
    alignas(16) float b[k_batch][N];
    alignas(16) float out[k_batch][N];
    batch() {
        for (std::size_t v = 0; v < k_batch; ++v) {
            for (std::size_t i = 0; i < N; ++i) {
                a[v][i] = 0.25f + static_cast<float>(v * N + i) * 0.5f;
                b[v][i] = 1.0f - static_cast<float>(i) * 0.125f;
            }
        }
    }
};

// The operations under test, as types so that every call inlines.
template <std::size_t N>
struct kernel_add {
    static void apply(const float* a, const float* b, float* out) { sse_vector::sse_vector_add<N>(a, b, out); }
};
template <std::size_t N>
struct plain_add {
    static void apply(const float* a, const float* b, float* out) {
        for (std::size_t i = 0; i < N; ++i) out[i] = a[i] + b[i];
    }
};
template <std::size_t N>
struct kernel_sub {
    static void apply(const float* a, const float* b, float* out) { sse_vector::sse_vector_sub<N>(a, b, out); }
};
template <std::size_t N>
struct plain_sub {
    static void apply(const float* a, const float* b, float* out) {
        for (std::size_t i = 0; i < N; ++i) out[i] = a[i] - b[i];
    }
};
// The scalar is the first element of b.
template <std::size_t N>
struct kernel_scale {
    static void apply(const float* v, const float* s, float* out) { sse_vector::sse_vector_scale<N>(v, s, out); }
};
template <std::size_t N>
struct plain_scale {
    static void apply(const float* v, const float* s, float* out) {
        const float scalar = *s;
        for (std::size_t i = 0; i < N; ++i) out[i] = v[i] * scalar;
    }
};
// x + y / s as the network's passes ask for it: one reciprocal per call, of a
// divisor the compiler cannot see.
template <std::size_t N>
struct kernel_add_quotient {
    static void apply(const float* x, const float* y, float* out) {
        using vector = sse_vector::float_vector<N>;
        *reinterpret_cast<vector*>(out) = sse_vector::sse_vector_add_quotient(
            *reinterpret_cast<const vector*>(x), *reinterpret_cast<const vector*>(y), divisor);
    }
    static inline volatile float divisor = 4.0f;
};
template <std::size_t N>
struct plain_add_quotient {
    static void apply(const float* x, const float* y, float* out) {
        const float r = ai::approx_reciprocal(kernel_add_quotient<N>::divisor);
        for (std::size_t i = 0; i < N; ++i) out[i] = x[i] + y[i] * r;
    }
};

// The vectors are reached through pointers whose origin the compiler cannot
// see, as cells in list segments are: it knows neither their alignment nor
// whether they overlap.
template <std::size_t N, class Op>
void run(benchmark::State& state) {
    static batch<N> data;
    const float* a = &data.a[0][0];
    const float* b = &data.b[0][0];
    float* out = &data.out[0][0];
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    benchmark::DoNotOptimize(out);
    for (auto _ : state) {
        for (std::size_t v = 0; v < k_batch; ++v) Op::apply(a + v * N, b + v * N, out + v * N);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * k_batch * N));
}

template <std::size_t N>
void register_length() {
    const std::string n = std::to_string(N);
    benchmark::RegisterBenchmark(("add/kernel/" + n).c_str(), run<N, kernel_add<N>>);
    benchmark::RegisterBenchmark(("add/plain/" + n).c_str(), run<N, plain_add<N>>);
    benchmark::RegisterBenchmark(("sub/kernel/" + n).c_str(), run<N, kernel_sub<N>>);
    benchmark::RegisterBenchmark(("sub/plain/" + n).c_str(), run<N, plain_sub<N>>);
    benchmark::RegisterBenchmark(("scale/kernel/" + n).c_str(), run<N, kernel_scale<N>>);
    benchmark::RegisterBenchmark(("scale/plain/" + n).c_str(), run<N, plain_scale<N>>);
    benchmark::RegisterBenchmark(("add_quotient/kernel/" + n).c_str(), run<N, kernel_add_quotient<N>>);
    benchmark::RegisterBenchmark(("add_quotient/plain/" + n).c_str(), run<N, plain_add_quotient<N>>);
}

// Prints the usual table, then plain time / kernel time per operation, from
// the medians when the run has repetitions.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            if (run.run_type == Run::RT_Iteration && run.repetitions <= 1) {
                times[run.run_name.function_name] = run.GetAdjustedCPUTime();
            } else if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                times[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nplain loop time / kernel time (above 1: kernel faster)\n");
        for (const auto& [name, kernel_time] : times) {
            const std::size_t slash = name.find("/kernel/");
            if (slash == std::string::npos) continue;
            const std::string plain = name.substr(0, slash) + "/plain/" + name.substr(slash + 8);
            const auto other = times.find(plain);
            if (other == times.end() || kernel_time <= 0.0) continue;
            std::printf("  %-22s %.2f\n", (name.substr(0, slash) + " N=" + name.substr(slash + 8)).c_str(),
                        other->second / kernel_time);
        }
    }

private:
    std::map<std::string, double> times;
};

}  // namespace

int main(int argc, char** argv) {
    register_length<4>();
    register_length<8>();
    register_length<32>();
    // The machine is shared: by default take the median of interleaved
    // repetitions, so that load changes hit kernel and plain loop alike.
    // Flags on the command line come later and win.
    std::vector<char*> args(argv, argv + argc);
    char repetitions[] = "--benchmark_repetitions=9";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions, interleave, aggregates});
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    argc = count;
    argv = args.data();
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ratio_reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
