// The network lock is taken very often and nested: a nested lock must cost a
// thread-local increment, and the outermost pair one semaphore wait and
// release.
#include <mutex>

#include <benchmark/benchmark.h>

#include "runtime/my_flexi_semaphore.h"

namespace {

void BM_FlexiNested(benchmark::State& state) {
    myFlexiSemaphore_instance.lock();
    for (auto _ : state) {
        myFlexiSemaphore_instance.lock();
        myFlexiSemaphore_instance.unlock();
    }
    myFlexiSemaphore_instance.unlock();
}
BENCHMARK(BM_FlexiNested);

void BM_FlexiOutermost(benchmark::State& state) {
    for (auto _ : state) {
        myFlexiSemaphore_instance.lock();
        myFlexiSemaphore_instance.unlock();
    }
}
BENCHMARK(BM_FlexiOutermost);

void BM_StdRecursiveMutex(benchmark::State& state) {
    std::recursive_mutex mutex;
    for (auto _ : state) {
        mutex.lock();
        mutex.unlock();
    }
}
BENCHMARK(BM_StdRecursiveMutex);

}  // namespace
