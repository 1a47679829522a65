/*
 * Exercises semaphores, events and named objects through the handle calls they share: create,
 * wait, signal, close. Single-threaded tests check counts, results and error codes. The threaded
 * ones first make sure that a waiter is really blocked before they signal, because otherwise they
 * could pass without any wake-up taking place. A lost wake-up shows as a test that never ends.
 */
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/event.h"
#include "platform/kernel_object.h"
#include "platform/semaphore.h"
#include "platform/thread.h"
#include "tests/support/blocked_waits.h"
#include "tests/support/eventually.h"

namespace {

using namespace std::chrono_literals;
namespace wr = platform::wait_result;

TEST(Semaphore, CountsStayWithinTheMaximum) {
    platform::handle sem = platform::create_semaphore(1, 1, "");
    ASSERT_NE(sem, nullptr);
    // A marker: the release would raise the count from 1 to 2, above the maximum, and a refused
    // release must leave this variable untouched.
    std::int32_t previous = -1;
    EXPECT_FALSE(platform::release_semaphore(sem, 1, &previous));
    EXPECT_EQ(platform::last_error(), platform::err::too_many_posts);
    EXPECT_EQ(previous, -1);

    // Takes the only permit, so the two waits after it time out, one at once and one after 20 ms.
    // The release then reports the count before it, 0.
    EXPECT_EQ(platform::wait_for_single_object(sem, 0), wr::object_0);
    EXPECT_EQ(platform::wait_for_single_object(sem, 0), wr::timeout);
    EXPECT_EQ(platform::wait_for_single_object(sem, 20), wr::timeout);
    EXPECT_TRUE(platform::release_semaphore(sem, 1, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_TRUE(platform::close_handle(sem));
}

TEST(Semaphore, BadArgumentsAreRefused) {
    // Refused because the initial count 2 exceeds the maximum 1; further down, a maximum of 0 is
    // refused as well.
    EXPECT_EQ(platform::create_semaphore(2, 1, ""), nullptr);
    EXPECT_EQ(platform::last_error(), platform::err::invalid_parameter);
    EXPECT_EQ(platform::create_semaphore(0, 0, ""), nullptr);
    EXPECT_EQ(platform::wait_for_single_object(nullptr, 0), wr::failed);
    EXPECT_EQ(platform::last_error(), platform::err::invalid_handle);
    EXPECT_FALSE(platform::close_handle(nullptr));
}

TEST(Semaphore, ReleaseWakesABlockedWaiter) {
    platform::handle sem = platform::create_semaphore(0, 1, "");
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        EXPECT_EQ(platform::wait_for_single_object(sem, platform::infinite), wr::object_0);
        woke = true;
    });
    // Without this the release could come first, and the waiter would just take a free permit
    // without ever being woken.
    EXPECT_TRUE(test_support::blocked_on(sem));
    EXPECT_FALSE(woke);
    EXPECT_TRUE(platform::release_semaphore(sem, 1, nullptr));
    waiter.join();
    EXPECT_TRUE(woke);
    platform::close_handle(sem);
}

TEST(Semaphore, AsAContendedLockAdmitsOneHolderAndLosesNoWakeUp) {
    // A free permit is taken without the object's mutex; a lost wake-up
    // would leave a thread blocked for good and the test timed out.
    platform::handle sem = platform::create_semaphore(1, 1, "");
    constexpr int threads = 4;
    constexpr int rounds = 20000;
    std::atomic<int> holders{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> failures{0};
    // A plain long on purpose: if two threads were ever inside together, increments could be lost
    // and the total would fall short of 4 * 20000 = 80000.
    long counter = 0;  // guarded by the semaphore only
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < rounds; ++round) {
                // One thread waits with a timeout, retrying, the others without.
                if (t == 0) {
                    // A wait that times out must take no permit; with a single permit, losing it
                    // would stop all four threads.
                    while (platform::wait_for_single_object(sem, 1) != wr::object_0) {
                    }
                } else if (platform::wait_for_single_object(sem, platform::infinite) != wr::object_0) {
                    // A failed wait holds no permit, so the round is left without a release.
                    ++failures;
                    continue;
                }
                // fetch_add returns the number of holders before this one; anything but 0 means
                // the lock let two in.
                if (holders.fetch_add(1) != 0) ++overlaps;
                ++counter;
                holders.fetch_sub(1);
                if (!platform::release_semaphore(sem, 1, nullptr)) ++failures;
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(counter, static_cast<long>(threads) * rounds);
    platform::close_handle(sem);
}

TEST(NamedObjects, OneObjectPerNameUntilTheLastHandleCloses) {
    platform::handle a = platform::create_semaphore(1, 1, "shared");
    // Cleared so that already_exists can only come from the second create, which sets it although
    // it succeeds.
    platform::set_last_error(0);
    platform::handle b = platform::create_semaphore(1, 1, "shared");
    EXPECT_EQ(platform::last_error(), platform::err::already_exists);
    EXPECT_EQ(a, b);

    // A name belongs to one kind of object.
    EXPECT_EQ(platform::create_event(false, "shared"), nullptr);
    EXPECT_EQ(platform::last_error(), platform::err::invalid_handle);

    EXPECT_EQ(platform::wait_for_single_object(a, 0), wr::object_0);
    // The permit taken through one handle is missing through the other: both share one count.
    EXPECT_EQ(platform::wait_for_single_object(b, 0), wr::timeout);
    platform::close_handle(a);
    // Each create needs its own close: after the first, the object still works, even though both
    // handles are the same pointer.
    EXPECT_TRUE(platform::release_semaphore(b, 1, nullptr));
    platform::close_handle(b);

    // All handles closed: the name starts afresh.
    platform::handle c = platform::create_semaphore(0, 1, "shared");
    // The old object was left with one permit, so a time-out here shows that a new one was made,
    // with count 0.
    EXPECT_EQ(platform::wait_for_single_object(c, 0), wr::timeout);
    platform::close_handle(c);
}

TEST(Event, SetStaysResetClears) {
    platform::handle event = platform::create_event(false, "");
    EXPECT_EQ(platform::wait_for_single_object(event, 0), wr::timeout);
    EXPECT_TRUE(platform::set_event(event));
    EXPECT_EQ(platform::wait_for_single_object(event, 0), wr::object_0);
    // The second wait succeeds too: a wait does not use up the signal, and only a reset clears it.
    EXPECT_EQ(platform::wait_for_single_object(event, 0), wr::object_0);
    EXPECT_TRUE(platform::reset_event(event));
    EXPECT_EQ(platform::wait_for_single_object(event, 0), wr::timeout);
    EXPECT_FALSE(platform::set_event(nullptr));
    platform::close_handle(event);
}

TEST(Event, PulseReleasesExactlyThePresentWaiters) {
    platform::handle event = platform::create_event(false, "");
    constexpr int k_waiters = 3;
    std::atomic<int> released{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < k_waiters; ++i) {
        waiters.emplace_back([&] {
            EXPECT_EQ(platform::wait_for_single_object(event, platform::infinite), wr::object_0);
            ++released;
        });
    }
    // A pulse releases only the waiters present, so it waits until all of
    // them block: a waiter counts itself under the event's mutex, which the
    // pulse takes too.
    ASSERT_TRUE(test_support::eventually([&] { return event->waiters.load() == k_waiters; }));
    EXPECT_TRUE(platform::pulse_event(event));
    for (auto& waiter : waiters) waiter.join();
    EXPECT_EQ(released, k_waiters);
    // The pulse left the event not signalled: a later waiter times out.
    EXPECT_EQ(platform::wait_for_single_object(event, 30), wr::timeout);
    platform::close_handle(event);
}

TEST(Event, SetThenResetStillReleasesThePresentWaiter) {
    platform::handle event = platform::create_event(false, "");
    std::atomic<bool> released{false};
    std::thread waiter([&] {
        platform::wait_for_single_object(event, platform::infinite);
        released = true;
    });
    ASSERT_TRUE(test_support::eventually([&] { return event->waiters.load() == 1; }));  // it waits
    platform::set_event(event);
    // Set and reset may both be over before the waiter runs again. It must be released by the set
    // having happened, not by finding the event still signalled, or the join would never return.
    platform::reset_event(event);
    waiter.join();
    EXPECT_TRUE(released);
    platform::close_handle(event);
}

}  // namespace
