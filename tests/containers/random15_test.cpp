#include "containers/random15.h"

#include <algorithm>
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

}  // namespace
