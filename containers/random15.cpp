#include "containers/random15.h"

#include <atomic>

namespace ai {
namespace {
std::atomic<std::uint32_t> g_state{1};
}

void random15_seed(std::uint32_t seed) noexcept { g_state.store(seed, std::memory_order_relaxed); }

std::int32_t random15_next() noexcept {
    std::uint32_t state = g_state.load(std::memory_order_relaxed);
    std::uint32_t next;
    do {
        next = state * 214013u + 2531011u;
    } while (!g_state.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return static_cast<std::int32_t>((next >> 16) & 0x7FFFu);
}

}  // namespace ai
