/*
 * Exercises a named lock with room for one holder: a surplus release throws, a timed wait that
 * runs out returns false, and objects of one name contend for the same lock.
 */
#include "runtime/my_semaphore.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/my_exception.h"
#include "tests/support/blocked_waits.h"
#include "tests/support/report_text_printer.h"

namespace {

using namespace std::chrono_literals;

TEST(MySemaphore, ReleasingAFreeSemaphoreNamesIt) {
    mySemaphore semaphore("execSemaphore_test");
    try {
        semaphore.release();
        FAIL() << "release of a free semaphore succeeded";
    } catch (const myException& failure) {
        EXPECT_EQ(failure.code, 298);
        EXPECT_EQ(failure.message, "ReleaseSemaphore failed: execSemaphore_test: " +
                                       outside("Too many posts were made to a semaphore."));
    }
}

TEST(MySemaphore, TimedWaitOnAHeldSemaphoreReturnsFalse) {
    mySemaphore semaphore("held");
    EXPECT_TRUE(semaphore.wait(true, 0));
    EXPECT_FALSE(semaphore.wait(false, 0));
    EXPECT_FALSE(semaphore.wait(false, 20));
    semaphore.release();
    EXPECT_TRUE(semaphore.wait(false, 0));
    semaphore.release();
}

TEST(MySemaphore, TwoObjectsOfOneNameShareTheLock) {
    mySemaphore first("one_name");
    mySemaphore second("one_name");
    first.wait(true, 0);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        // Passing true makes this wait last until the lock is free, despite the 0.
        second.wait(true, 0);
        entered = true;
        second.release();
    });
    // Waiting until the other thread is really blocked gives the next check its meaning; otherwise
    // entered could be false only because that thread had not run yet.
    EXPECT_TRUE(test_support::blocked_on(first.getHandle()));
    EXPECT_FALSE(entered);
    first.release();
    other.join();
    EXPECT_TRUE(entered);
}

}  // namespace
