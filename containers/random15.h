// The 15-bit random generator of the network: the runtime library's classic
// linear congruential generator (state = state * 214013 + 2531011, draw =
// bits 16 to 30 of the new state), with one state for the whole process.
//
// The network seeds it with the time when it is built; tests seed it to get
// a known sequence (seed 1 gives 41, 18467, 6334, 26500, 19169). Before any
// seed the state is 1. Any thread may draw; concurrent draws each get a
// different step of the one sequence.
//
// A draw session (random15_block_session) makes a thread's many draws cheap:
// while one lives on a thread, that thread's draws step a private copy of
// the state through a block of steps reserved from the shared state at once.
// The thread's draws stay exactly the single draws it would have made; a
// draw of another thread meanwhile gets a step past the block. When the
// session ends, the steps it did not use go back to the shared state unless
// another thread drew after the block was reserved: then they are skipped.
// The caller keeps a session on the stack of the thread that made it.
#pragma once

#include <cstdint>

namespace ai {

inline constexpr std::int32_t random15_max = 32767;

// Takes effect at once on this thread's next draw, a session's included;
// a session on another thread serves its reserved block to the end.
void random15_seed(std::uint32_t seed) noexcept;

// The next draw, 0 to 32767.
std::int32_t random15_next() noexcept;

// Steps a session reserves at once.
inline constexpr std::uint32_t random15_block_steps = 1024;

class random15_block_session {
public:
    // A session opened while another lives on the thread does nothing: the
    // outer one serves the draws.
    random15_block_session() noexcept;
    ~random15_block_session();
    random15_block_session(const random15_block_session&) = delete;
    random15_block_session& operator=(const random15_block_session&) = delete;

    // Whether this thread's draws come from a session now.
    static bool active() noexcept;

private:
    friend std::int32_t random15_next() noexcept;
    friend void random15_seed(std::uint32_t seed) noexcept;
    void reserve() noexcept;

    std::uint32_t state_ = 0;  // after the last step drawn
    std::uint32_t end_ = 0;    // the shared state the reservation left
    std::uint32_t left_ = 0;   // steps of the block not drawn yet
    bool owner_;
};

}  // namespace ai
