/*
 * Draws 15-bit numbers from a linear congruential generator whose 32-bit state all threads share.
 * Without a session, each draw advances that state by one compare-and-swap. With one, a thread
 * reserves a block of steps in a single exchange, then draws from it without touching the shared
 * state; ending the session tries to hand back the unused steps.
 */
#include "containers/random15.h"

#include <atomic>

namespace ai {
namespace {

constexpr std::uint32_t k_multiplier = 214013u;
constexpr std::uint32_t k_increment = 2531011u;

constexpr std::uint32_t step(std::uint32_t state) noexcept { return state * k_multiplier + k_increment; }

// State 1 steps to 2745024, whose upper half gives the draw 41.
constexpr std::int32_t draw_of(std::uint32_t state) noexcept { return static_cast<std::int32_t>((state >> 16) & 0x7FFFu); }

// n steps in one: state * multiplier + increment, modulo 2^32.
struct lcg_jump {
    std::uint32_t multiplier;
    std::uint32_t increment;
    constexpr std::uint32_t operator()(std::uint32_t state) const noexcept { return state * multiplier + increment; }
};

constexpr lcg_jump jump_of(std::uint32_t n) noexcept {
    lcg_jump j{1u, 0u};
    // Stepping m * s + c gives (m * k_multiplier) * s + step(c), so both parts are built from the
    // old j.
    for (std::uint32_t i = 0; i < n; ++i) j = {j.multiplier * k_multiplier, step(j.increment)};
    return j;
}

static_assert(jump_of(3)(5u) == step(step(step(5u))));
constexpr lcg_jump k_block_jump = jump_of(random15_block_steps);

std::atomic<std::uint32_t> g_state{1};
thread_local random15_block_session* t_session = nullptr;

}  // namespace

// Only the calling thread's block is emptied; one held by another thread runs on to its end.
void random15_seed(std::uint32_t seed) noexcept {
    // The block holds steps of the old sequence: none of them is drawn.
    if (random15_block_session* s = t_session) s->left_ = 0;
    g_state.store(seed, std::memory_order_relaxed);
}

std::int32_t random15_next() noexcept {
    if (random15_block_session* s = t_session) {
        if (s->left_ == 0) s->reserve();
        --s->left_;
        s->state_ = step(s->state_);
        return draw_of(s->state_);
    }
    std::uint32_t state = g_state.load(std::memory_order_relaxed);
    std::uint32_t next;
    // A failed exchange reloads state, so next is recomputed and no two successful draws take the
    // same step.
    do {
        next = step(state);
    } while (!g_state.compare_exchange_weak(state, next, std::memory_order_relaxed));
    return draw_of(next);
}

// A nested session finds the pointer set, does not own it, and its destructor leaves the outer
// block alone.
random15_block_session::random15_block_session() noexcept : owner_(t_session == nullptr) {
    if (owner_) t_session = this;
}

random15_block_session::~random15_block_session() {
    if (!owner_) return;
    t_session = nullptr;
    if (left_ == 0) return;
    // Fails, leaving the unused steps skipped, when another thread drew or
    // seeded after the reservation.
    std::uint32_t expected = end_;
    // On success the next draw, from whichever thread, continues right after the last step used
    // here.
    g_state.compare_exchange_strong(expected, state_, std::memory_order_relaxed);
}

bool random15_block_session::active() noexcept { return t_session != nullptr; }

void random15_block_session::reserve() noexcept {
    std::uint32_t start = g_state.load(std::memory_order_relaxed);
    std::uint32_t end;
    do {
        end = k_block_jump(start);
    } while (!g_state.compare_exchange_weak(start, end, std::memory_order_relaxed));
    // This is the state before the block's first step, because random15_next steps before it
    // draws.
    state_ = start;
    end_ = end;
    left_ = random15_block_steps;
}

}  // namespace ai
