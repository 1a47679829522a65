// The network's file content: a save and a load of the running network's
// lists (3 inputs, 2 outputs, 1 pipeline-13 element) with 200 classifiers in
// the bucket table, in bytes per second of the file; the heap blocks a load
// asks for per object of the file (roots, segments, elements, buckets); and
// the failed load of a 1 MB file whose pointer-item list claims 100,000
// segments: its time and the most the heap rose during it (targets: under
// 50 ms and 50 MB).
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/heap_requests.h"
#include "network/network.h"
#include "persistence/session.h"
#include "tests/support/heap_peak.h"
#include "tests/support/owner_list_flood.h"

namespace {

using pc = ai::pipelines_collection;
constexpr int k_classifiers = 200;
constexpr int k_flood_segments = 100000;

// A tracked type no network holds: written after the network, its object id
// is the number of objects in the file.
struct probe {
    template <class Archive>
    void serialize(Archive&, unsigned) {}
};

}  // namespace

PERSISTENCE_TRACKING(probe, tracked)

namespace {

struct fixture {
    ai::operant_kelvar1_with_echolines_ct net;
    std::string file;
    std::uint32_t objects = 0;
    std::string flood;

    fixture() : flood(test_support::owner_list_flood(net, k_flood_segments)) {
        net.resize_pipeline1_level2(3);
        net.resize_pipeline3_level2(2);
        net.resize_pipeline13_level2_locked();
        // An operant and an input classifier in every tenth bucket, their
        // targets spread over every delay element.
        int k = 0;
        int made = 0;
        pc::for_each_classifier_bucket([&k, &made](ai::classifier_bucket& bucket) {
            if (k++ % 10 != 0 || made == k_classifiers) return;
            auto* operant = bucket.operants.emplace_back();
            operant->target = pc::pipeline13_element_at(0)->delay_block.delay_lines.at(k % 4);
            auto* input = bucket.inputs.emplace_back();
            input->target = pc::input_element_at(k % 3)->delay_block.delay_lines.at(k % 4);
            made += 2;
        });
        std::ostringstream os(std::ios::binary);
        net.save_to_stream(os);
        file = os.str();

        std::ostringstream counted(std::ios::binary);
        persistence::save_session session(counted);
        net.save_net_globals(session.archive(), -1);
        net.save_net_chains(session.archive(), -1);
        const probe p;
        const probe* pointer = &p;
        session.archive() << pointer;
        const std::string with_probe = counted.str();
        std::memcpy(&objects, with_probe.data() + with_probe.size() - 4, 4);
    }
};

fixture& data() {
    static fixture f;
    return f;
}

void BM_SaveNetwork(benchmark::State& state) {
    fixture& f = data();
    for (auto _ : state) {
        std::ostringstream os(std::ios::binary);
        f.net.save_to_stream(os);
        benchmark::DoNotOptimize(os.tellp());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.file.size()));
    state.counters["file_bytes"] = static_cast<double>(f.file.size());
}
BENCHMARK(BM_SaveNetwork)->Unit(benchmark::kMicrosecond);

void BM_LoadNetwork(benchmark::State& state) {
    fixture& f = data();
    std::int64_t allocations = 0;
    for (auto _ : state) {
        std::istringstream is(f.file, std::ios::binary);
        bool loaded = false;
        {
            bench_support::heap_requests counting;
            loaded = f.net.load_from_stream(is);
            allocations = bench_support::heap_requests::count();
        }
        if (!loaded) state.SkipWithError(std::string(f.net.load_failure().text()).c_str());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.file.size()));
    state.counters["objects"] = static_cast<double>(f.objects);
    state.counters["allocations"] = static_cast<double>(allocations);
    state.counters["allocations_per_object"] = static_cast<double>(allocations) / static_cast<double>(f.objects);
}
BENCHMARK(BM_LoadNetwork)->Unit(benchmark::kMicrosecond);

void BM_LoadOwnerListFlood(benchmark::State& state) {
    fixture& f = data();
    const auto load = [&f] {
        std::istringstream is(f.flood, std::ios::binary);
        return f.net.load_from_stream(is);
    };
    std::int64_t peak = 0;
    {
        test_support::heap_peak heap;
        if (load()) state.SkipWithError("the flood loaded");
        peak = heap.peak();
    }
    for (auto _ : state) benchmark::DoNotOptimize(load());
    state.counters["file_bytes"] = static_cast<double>(f.flood.size());
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
    // The other benchmarks' network back.
    std::istringstream is(f.file, std::ios::binary);
    if (!f.net.load_from_stream(is)) state.SkipWithError(std::string(f.net.load_failure().text()).c_str());
}
BENCHMARK(BM_LoadOwnerListFlood)->Unit(benchmark::kMillisecond);

}  // namespace
