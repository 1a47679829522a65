/*
 * Tests a named lock that one thread may take repeatedly, built over a semaphore, and the numbered
 * slot each lock receives. Tests that depend on exact slot numbers run in a process of their own,
 * since any lock made earlier would shift the count.
 */
#include "runtime/my_flexi_semaphore.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/my_exception.h"
#include "tests/support/blocked_waits.h"
#include "tests/support/fresh_process.h"

namespace {

using namespace std::chrono_literals;

// Slots are never handed out again: these count from a process's first lock.
TEST(MyFlexiSemaphore, TheInstanceHasSlotZeroAndLaterLocksCountUp) {
    KV_IN_A_PROCESS_OF_ITS_OWN();
    EXPECT_EQ(myFlexiSemaphore_instance.getSlot(), 0);
    EXPECT_EQ(myFlexiSemaphore_instance.getName(), "myFlexiSemaphore_instance");
    myFlexiSemaphore a("flexi_a");
    myFlexiSemaphore b("flexi_b");
    EXPECT_EQ(a.getSlot(), 1);
    EXPECT_EQ(b.getSlot(), 2);
}

TEST(MyFlexiSemaphore, NestsOnOneThreadWhileAnotherWaitsForDepthZero) {
    myFlexiSemaphore& lock = myFlexiSemaphore_instance;
    // A plain semaphore of the same name shows whether the permit is taken.
    mySemaphore probe("myFlexiSemaphore_instance");

    lock.lock();
    lock.lock();
    lock.lock();
    EXPECT_EQ(lock.depth(), 3);
    // Three locks took the permit once, on the first; the poll finds none left.
    EXPECT_FALSE(probe.wait(false, 0));

    std::atomic<bool> entered{false};
    std::thread other([&] {
        lock.lock();
        entered = true;
        EXPECT_EQ(lock.depth(), 1);
        lock.unlock();
    });
    lock.unlock();
    lock.unlock();
    // Seeing the other thread blocked first gives the next check its meaning: entered is false
    // because it waits, not because it has yet to start.
    EXPECT_TRUE(test_support::blocked_on(probe.getHandle()));
    EXPECT_FALSE(entered) << "entered while the first thread still held depth 1";
    lock.unlock();
    other.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(lock.depth(), 0);
    EXPECT_TRUE(probe.wait(false, 0));
    // The successful poll took the permit, so it must go back or the next lock of the shared
    // instance would block.
    probe.release();
}

TEST(MyFlexiSemaphore, UnlockWithoutLockIsRefused) {
    myFlexiSemaphore lock("flexi_unowned");
    EXPECT_THROW(lock.unlock(), myException);
    // The refused unlock leaves the depth at 0, not -1, and the lock can still be used.
    EXPECT_EQ(lock.depth(), 0);
    lock.lock();
    lock.unlock();
}

TEST(MyFlexiSemaphore, TheSlotsRunOutAfter256) {
    KV_IN_A_PROCESS_OF_ITS_OWN();
    // Slot 0 is the instance's; 255 more can be made, each slot once.
    for (int i = 1; i < 256; ++i) {
        // Destroyed at the end of each pass, yet the next gets a new number.
        myFlexiSemaphore lock("flexi_many");
        EXPECT_EQ(lock.getSlot(), i);
    }
    EXPECT_THROW(myFlexiSemaphore("flexi_one_too_many"), myException);
}

}  // namespace
