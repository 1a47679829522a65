// The program's operator new and delete against glibc's malloc and free, in
// the same run: small blocks with the default policy, and 4096-byte pool
// chunks against malloc of 4096 bytes. Batches of the two alternate, so that
// both see the same machine state; the counter "vs_malloc" is the ratio of
// their times (below 1: faster than malloc), "ns_pair_*" the time of one
// allocation and its release. The reported time is that of both batches.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include <benchmark/benchmark.h>

#include "runtime/memory_pool.h"
#include "runtime/thread_alloc_policy.h"

namespace {

constexpr int max_batch = 128;

void keep(const void* p) { asm volatile("" : : "r"(p) : "memory"); }

using clock_type = std::chrono::steady_clock;

// `batch` blocks held at once and given back, then `batch` allocations each
// freed at once, as containers do.
template <class Allocate, class Release>
double time_batch(int batch, std::size_t size, Allocate allocate, Release release) {
    void* blocks[max_batch];
    const auto start = clock_type::now();
    for (int i = 0; i < batch; ++i) {
        blocks[i] = allocate(size);
        keep(blocks[i]);
    }
    for (int i = batch - 1; i >= 0; --i) release(blocks[i]);
    for (int i = 0; i < batch; ++i) {
        void* p = allocate(size);
        keep(p);
        release(p);
    }
    return std::chrono::duration<double>(clock_type::now() - start).count();
}

void* program_new(std::size_t size) { return ::operator new(size); }
void program_delete(void* p) { ::operator delete(p); }
void* glibc_malloc(std::size_t size) { return std::malloc(size); }
void glibc_free(void* p) { std::free(p); }

void report(benchmark::State& state, int batch, double program_seconds, double malloc_seconds) {
    const double operations = static_cast<double>(state.iterations()) * batch * 2;
    state.counters["vs_malloc"] = program_seconds / malloc_seconds;
    state.counters["ns_pair_program"] = program_seconds * 1e9 / operations;
    state.counters["ns_pair_malloc"] = malloc_seconds * 1e9 / operations;
}

void BM_SmallBlocks(benchmark::State& state) {
    const auto size = static_cast<std::size_t>(state.range(0));
    double program_seconds = 0;
    double malloc_seconds = 0;
    bool program_first = true;
    for (auto _ : state) {
        // Alternating which goes first cancels what one leaves to the other.
        const double malloc_before = malloc_seconds;
        double program = 0;
        if (program_first) program = time_batch(max_batch, size, program_new, program_delete);
        malloc_seconds += time_batch(max_batch, size, glibc_malloc, glibc_free);
        if (!program_first) program = time_batch(max_batch, size, program_new, program_delete);
        program_first = !program_first;
        program_seconds += program;
        state.SetIterationTime(program + malloc_seconds - malloc_before);
    }
    report(state, max_batch, program_seconds, malloc_seconds);
}
BENCHMARK(BM_SmallBlocks)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->UseManualTime();

// Argument: chunks held at once. 16 stay below glibc's trim threshold; with
// 128 (512 KB) every release makes glibc give memory back to the system and
// fault it in again, which the pool's committed regions never do.
void BM_PoolChunks(benchmark::State& state) {
    memory_manager_init();
    const auto batch = static_cast<int>(state.range(0));
    double program_seconds = 0;
    double malloc_seconds = 0;
    bool program_first = true;
    for (auto _ : state) {
        const double malloc_before = malloc_seconds;
        double program = 0;
        if (!program_first) malloc_seconds += time_batch(batch, 4096, glibc_malloc, glibc_free);
        thread_alloc_policy& policy = t_alloc_policy;
        policy.pool_request = 12;
        policy.keep_pool_request = 1;
        policy.pool_free_min_zero_bits = 12;
        program = time_batch(batch, 4096, program_new, program_delete);
        policy.pool_request = 0;
        policy.keep_pool_request = 0;
        policy.pool_free_min_zero_bits = 0;
        if (program_first) malloc_seconds += time_batch(batch, 4096, glibc_malloc, glibc_free);
        program_first = !program_first;
        program_seconds += program;
        state.SetIterationTime(program + malloc_seconds - malloc_before);
    }
    report(state, batch, program_seconds, malloc_seconds);
}
BENCHMARK(BM_PoolChunks)->Arg(16)->Arg(128)->UseManualTime();

// The controller never runs single-threaded (key, beeper, accept and client
// threads), and glibc takes its arena locks only once a process has a second
// thread; from then on it does so for good. So the same measures again, last,
// with an idle thread in the process.
void start_idle_thread() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::thread([] {
            std::mutex mutex;
            std::condition_variable never;
            std::unique_lock lock(mutex);
            never.wait(lock, [] { return false; });
        }).detach();
    });
}

void BM_SmallBlocksAmongThreads(benchmark::State& state) {
    start_idle_thread();
    BM_SmallBlocks(state);
}
BENCHMARK(BM_SmallBlocksAmongThreads)->Arg(16)->Arg(32)->Arg(64)->Arg(128)->Arg(256)->UseManualTime();

void BM_PoolChunksAmongThreads(benchmark::State& state) {
    start_idle_thread();
    BM_PoolChunks(state);
}
BENCHMARK(BM_PoolChunksAmongThreads)->Arg(16)->Arg(128)->UseManualTime();

}  // namespace
