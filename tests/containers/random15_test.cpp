#include "containers/random15.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(Random15, SeedGivesTheClassicSequence) {
    ai::random15_seed(1);
    const int expected[] = {41, 18467, 6334, 26500, 19169};
    for (int value : expected) EXPECT_EQ(ai::random15_next(), value);

    ai::random15_seed(1);
    EXPECT_EQ(ai::random15_next(), 41);  // reseeding restarts the sequence
}

// The state is the process's: other cases of this program draw and seed
// before this one when they share its process. The first draw is therefore
// made in a process of its own, started afresh from the test program (the
// threadsafe style runs the program again instead of forking this process).
TEST(Random15DeathTest, UnseededStateStartsAsSeedOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(ai::random15_next() == 41 ? 0 : 1), testing::ExitedWithCode(0), "");
}

TEST(Random15, DrawsStayInFifteenBits) {
    ai::random15_seed(0xFFFFFFFFu);
    int low = 32767;
    int high = 0;
    for (int i = 0; i < 100000; ++i) {
        const int r = ai::random15_next();
        low = std::min(low, r);
        high = std::max(high, r);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 32767);
}

// One state for the process: draws from several threads are the steps of
// one sequence, none lost and none repeated.
TEST(Random15, ThreadsShareOneSequence) {
    constexpr int per_thread = 20000;
    ai::random15_seed(7);
    std::vector<int> expected;
    for (int i = 0; i < 2 * per_thread; ++i) expected.push_back(ai::random15_next());

    ai::random15_seed(7);
    std::vector<int> first;
    std::vector<int> second;
    std::thread other([&] {
        for (int i = 0; i < per_thread; ++i) second.push_back(ai::random15_next());
    });
    for (int i = 0; i < per_thread; ++i) first.push_back(ai::random15_next());
    other.join();

    first.insert(first.end(), second.begin(), second.end());
    std::sort(first.begin(), first.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(first, expected);
}

// ---- Draw sessions ----

constexpr int k_block = static_cast<int>(ai::random15_block_steps);

// The first `count` single draws after `seed`, by a generator of the test's own.
std::vector<int> single_draws(std::uint32_t seed, int count) {
    std::vector<int> draws;
    for (int i = 0; i < count; ++i) {
        seed = seed * 214013u + 2531011u;
        draws.push_back(static_cast<int>((seed >> 16) & 0x7FFFu));
    }
    return draws;
}

std::vector<int> draw(int count) {
    std::vector<int> draws;
    for (int i = 0; i < count; ++i) draws.push_back(ai::random15_next());
    return draws;
}

std::vector<int> steps(const std::vector<int>& sequence, int from, int to) {
    return {sequence.begin() + from, sequence.begin() + to};
}

std::vector<int> joined(std::vector<int> a, const std::vector<int>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A session's draws are the single draws, across the ends of its blocks,
// and the plain draw after it is the next step: the unused steps went back.
TEST(Random15Session, DrawsAreTheSingleDrawsAndTheNextPlainDrawFollows) {
    const std::uint32_t seeds[] = {1u, 7u, 0xFFFFFFFFu, 123456789u};
    const int counts[] = {0, 1, k_block - 1, k_block, k_block + 1, 3 * k_block + 5};
    for (std::uint32_t seed : seeds) {
        for (int count : counts) {
            ai::random15_seed(seed);
            std::vector<int> drawn;
            {
                const ai::random15_block_session session;
                drawn = draw(count);
            }
            drawn.push_back(ai::random15_next());
            EXPECT_EQ(drawn, single_draws(seed, count + 1)) << "seed " << seed << ", " << count << " draws";
        }
    }
}

// Another thread's draws during a session take the steps after the block
// reserved, and the session's next block starts after them. When the other
// thread drew after the session's last reservation, the unused steps of the
// block cannot go back and are skipped. Steps as [from, to) of the sequence.
TEST(Random15Session, AnotherThreadsDrawsTakeStepsOutsideTheBlock) {
    constexpr int B = k_block;
    struct case_type {
        int before;     // session draws, then the other thread's
        int other;
        int after;      // session draws, then the other thread's
        int other_end;  // ... just before the session ends
        int mine[4];    // the session's steps: two ranges
        int other_from;
        int other_end_from;
        int next;       // the step of the plain draw after the session
    };
    const case_type cases[] = {
        {10, 5, B + 10, 0, {0, B, B + 5, B + 25}, B, 0, B + 25},
        {10, 5, B + 10, 4, {0, B, B + 5, B + 25}, B, 2 * B + 5, 2 * B + 9},
        {B, 3, 0, 2, {0, B, 0, 0}, B, B + 3, B + 5},
        {0, 5, 10, 0, {5, 15, 0, 0}, 0, 0, 15},
        {0, 0, 10, 3, {0, 10, 0, 0}, 0, B, B + 3},
    };
    constexpr std::uint32_t seed = 5;
    const std::vector<int> sequence = single_draws(seed, 4 * B);
    for (const case_type& c : cases) {
        ai::random15_seed(seed);
        std::vector<int> mine;
        std::vector<int> other;
        std::vector<int> other_end;
        {
            const ai::random15_block_session session;
            mine = draw(c.before);
            std::thread([&] { other = draw(c.other); }).join();
            mine = joined(mine, draw(c.after));
            std::thread([&] { other_end = draw(c.other_end); }).join();
        }
        const std::vector<int> next = draw(1);

        SCOPED_TRACE(testing::Message() << c.before << ", " << c.other << ", " << c.after << ", " << c.other_end);
        EXPECT_EQ(mine, joined(steps(sequence, c.mine[0], c.mine[1]), steps(sequence, c.mine[2], c.mine[3])));
        EXPECT_EQ(other, steps(sequence, c.other_from, c.other_from + c.other));
        EXPECT_EQ(other_end, steps(sequence, c.other_end_from, c.other_end_from + c.other_end));
        EXPECT_EQ(next, steps(sequence, c.next, c.next + 1));
    }
}

// Racing threads, one drawing whole blocks in a session, one by single
// draws: together they draw the first steps of the sequence, each once.
TEST(Random15Session, ASessionAndARacingThreadDrawEachStepOnce) {
    constexpr int session_draws = 32 * k_block;
    constexpr int plain_draws = 32 * k_block;
    ai::random15_seed(9);
    std::vector<int> mine;
    std::vector<int> other;
    std::atomic<bool> go{false};
    std::thread racer([&] {
        while (!go.load()) {
        }
        other = draw(plain_draws);
    });
    {
        const ai::random15_block_session session;
        go.store(true);
        mine = draw(session_draws);
    }
    racer.join();

    std::vector<int> all = joined(mine, other);
    std::vector<int> expected = single_draws(9, session_draws + plain_draws);
    std::sort(all.begin(), all.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(all, expected);
}

// A seed in a session drops the block: the draws after it follow the new
// seed, across blocks and past the session's end.
TEST(Random15Session, ASeedInASessionRestartsTheSequence) {
    const int drawn_before[] = {0, 5, k_block, k_block + 3};
    for (int before : drawn_before) {
        ai::random15_seed(1);
        std::vector<int> after_seed;
        {
            const ai::random15_block_session session;
            draw(before);
            ai::random15_seed(77);
            after_seed = draw(k_block + 2);
        }
        after_seed.push_back(ai::random15_next());
        EXPECT_EQ(after_seed, single_draws(77, k_block + 3)) << before << " draws before the seed";
    }
}

// A session opened inside another leaves the draws to the outer one: its end
// neither gives steps back nor ends the outer block.
TEST(Random15Session, NestedSessionsDrawTheSingleDraws) {
    const int inner_draws[] = {0, 3, k_block + 1};
    for (int inner : inner_draws) {
        ai::random15_seed(3);
        std::vector<int> drawn;
        {
            const ai::random15_block_session outer;
            drawn = draw(7);
            {
                const ai::random15_block_session nested;
                EXPECT_TRUE(ai::random15_block_session::active());
                drawn = joined(drawn, draw(inner));
            }
            EXPECT_TRUE(ai::random15_block_session::active());
            drawn = joined(drawn, draw(k_block));
        }
        EXPECT_FALSE(ai::random15_block_session::active());
        drawn.push_back(ai::random15_next());
        EXPECT_EQ(drawn, single_draws(3, 7 + inner + k_block + 1)) << inner << " inner draws";
    }
}

}  // namespace
