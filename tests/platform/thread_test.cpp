#include "platform/thread.h"

#include <pthread.h>
#include <sys/resource.h>

#include <atomic>
#include <cerrno>
#include <iterator>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "platform/event.h"
#include "tests/support/blocked_waits.h"

namespace {

namespace wr = platform::wait_result;

std::uint32_t return_parameter(void* parameter) { return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(parameter)); }

std::uint32_t wait_for_gate(void* gate) {
    platform::wait_for_single_object(static_cast<platform::handle>(gate), platform::infinite);
    return 3;
}

TEST(Thread, ExitCodeIsStillActiveUntilTheRoutineReturns) {
    platform::handle gate = platform::create_event(false, "");
    std::uint32_t id = 0;
    platform::handle thread = platform::create_thread(0, wait_for_gate, gate, 0, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);

    std::uint32_t code = 0;
    ASSERT_TRUE(platform::get_exit_code_thread(thread, &code));
    EXPECT_EQ(code, platform::still_active);
    EXPECT_EQ(platform::wait_for_single_object(thread, 0), wr::timeout);

    platform::set_event(gate);
    EXPECT_EQ(platform::wait_for_single_object(thread, platform::infinite), wr::object_0);
    ASSERT_TRUE(platform::get_exit_code_thread(thread, &code));
    EXPECT_EQ(code, 3u);

    std::uint64_t creation = 0, exit = 0, kernel = 0, user = 0;
    ASSERT_TRUE(platform::get_thread_times(thread, &creation, &exit, &kernel, &user));
    EXPECT_GE(exit, creation);
    EXPECT_GT(creation, 116444736000000000ULL);  // after 1970, in 100 ns units since 1601
    platform::close_handle(thread);
    platform::close_handle(gate);
}

TEST(Thread, HandleOutlivesTheThread) {
    platform::handle thread = platform::create_thread(0, return_parameter, reinterpret_cast<void*>(7), 0, nullptr);
    ASSERT_EQ(platform::wait_for_single_object(thread, platform::infinite), wr::object_0);
    ASSERT_TRUE(test_support::held_only_by(thread)) << "the ended thread still holds its handle's object";
    std::uint32_t code = 0;
    EXPECT_TRUE(platform::get_exit_code_thread(thread, &code));
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(platform::close_handle(thread));
}

// Where the calling thread's stack begins.
std::uint32_t note_stack(void* where) {
    pthread_attr_t attr;
    void* stack = nullptr;
    std::size_t size = 0;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        pthread_attr_getstack(&attr, &stack, &size);
        pthread_attr_destroy(&attr);
    }
    *static_cast<void**>(where) = stack;
    return 0;
}

// Once the system has let go of an ended thread, the next thread of its
// stack size takes that stack rather than a new one, whichever thread ran
// first. A size that no other thread has, so that no other stack in the
// system's cache fits as well; rounds enough that, without the wait, one
// finds the thread that has returned still ending in the kernel.
TEST(Thread, AReleasedThreadsStackGoesToTheNextThreadOfItsSize) {
    constexpr std::uint32_t k_stack = (3u << 20) + (12u << 10);
    for (int round = 0; round < 200; ++round) {
        void* first = nullptr;
        void* second = nullptr;
        platform::handle before = platform::create_thread(k_stack, note_stack, &first, 0, nullptr);
        ASSERT_NE(before, nullptr);
        ASSERT_TRUE(platform::wait_for_thread_release(before, platform::infinite));
        platform::handle after = platform::create_thread(k_stack, note_stack, &second, 0, nullptr);
        ASSERT_NE(after, nullptr);
        ASSERT_TRUE(platform::wait_for_thread_release(after, platform::infinite));
        platform::close_handle(before);
        platform::close_handle(after);
        ASSERT_NE(first, nullptr);
        ASSERT_EQ(first, second) << "round " << round;
    }
}

TEST(Thread, NoReleaseOfARunningThreadOrOfWhatIsNotAThread) {
    platform::handle gate = platform::create_event(false, "");
    platform::handle thread = platform::create_thread(0, wait_for_gate, gate, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_FALSE(platform::wait_for_thread_release(thread, 20));
    // A signalled event ends a wait as an ended thread does: it is still no
    // thread.
    platform::set_event(gate);
    EXPECT_FALSE(platform::wait_for_thread_release(gate, 0));
    EXPECT_EQ(platform::last_error(), platform::err::invalid_handle);
    EXPECT_FALSE(platform::wait_for_thread_release(platform::current_thread(), 0));
    EXPECT_TRUE(platform::wait_for_thread_release(thread, platform::infinite));
    platform::close_handle(thread);
    platform::close_handle(gate);
}

TEST(Thread, WhatPosixCannotDoFailsClearly) {
    platform::handle thread = platform::create_thread(0, return_parameter, nullptr, 0, nullptr);
    platform::wait_for_single_object(thread, platform::infinite);
    EXPECT_EQ(platform::suspend_thread(thread), 0xFFFFFFFFu);
    EXPECT_EQ(platform::last_error(), platform::err::not_supported);
    EXPECT_EQ(platform::resume_thread(thread), 0xFFFFFFFFu);
    EXPECT_EQ(platform::set_thread_ideal_processor(thread, 0), 0xFFFFFFFFu);
    EXPECT_FALSE(platform::set_thread_priority_boost(thread, true));
    EXPECT_FALSE(platform::queue_user_apc([](std::uintptr_t) {}, thread, 0));
    EXPECT_EQ(platform::last_error(), platform::err::not_supported);
    EXPECT_EQ(platform::create_thread(0, return_parameter, nullptr, platform::create_suspended, nullptr), nullptr);
    EXPECT_EQ(platform::last_error(), platform::err::not_supported);
    platform::close_handle(thread);
}

// The levels and the nice values they stand for. A thread starts at the
// level of the process it runs in: under `nice -n 10`, say, at -2. Without
// root rights a thread may only lower its level, so the round trip goes one
// level down from there (or stays at the lowest).
TEST(Thread, PriorityRoundTripsOnTheCallingThread) {
    struct level_nice {
        std::int32_t level;
        int nice;
    };
    const level_nice levels[] = {{15, -20}, {2, -10}, {1, -5}, {0, 0}, {-1, 5}, {-2, 10}, {-15, 19}};
    std::thread([&] {
        errno = 0;
        const int start_nice = ::getpriority(PRIO_PROCESS, 0);
        ASSERT_EQ(errno, 0);
        const level_nice* start = nullptr;
        const level_nice* lower = &levels[std::size(levels) - 1];
        for (const level_nice& entry : levels) {
            if (entry.nice == start_nice) start = &entry;
            if (entry.nice > start_nice && entry.nice < lower->nice) lower = &entry;
        }
        if (start != nullptr) {
            EXPECT_EQ(platform::get_thread_priority(platform::current_thread()), start->level);
        }
        ASSERT_TRUE(platform::set_thread_priority(platform::current_thread(), lower->level)) << lower->level;
        EXPECT_EQ(platform::get_thread_priority(platform::current_thread()), lower->level);
        EXPECT_EQ(::getpriority(PRIO_PROCESS, 0), lower->nice);
        EXPECT_FALSE(platform::set_thread_priority(platform::current_thread(), 5));
        EXPECT_EQ(platform::last_error(), platform::err::invalid_parameter);
    }).join();
}

std::atomic<int> g_apc_runs{0};

TEST(Apc, RunsInTheCallingThreadsNextAlertableWait) {
    g_apc_runs = 0;
    auto count = [](std::uintptr_t by) { g_apc_runs += static_cast<int>(by); };
    ASSERT_TRUE(platform::queue_user_apc(count, platform::current_thread(), 2));
    EXPECT_EQ(g_apc_runs, 0);
    // A wait that is not alertable leaves the callback queued.
    platform::handle event = platform::create_event(false, "");
    EXPECT_EQ(platform::wait_for_single_object_ex(event, 0, false), wr::timeout);
    EXPECT_EQ(g_apc_runs, 0);
    EXPECT_EQ(platform::sleep_ex(platform::infinite, true), wr::io_completion);
    EXPECT_EQ(g_apc_runs, 2);
    // Queue empty again: an alertable poll looks at the object.
    EXPECT_EQ(platform::wait_for_single_object_ex(event, 0, true), wr::timeout);
    platform::close_handle(event);
}

}  // namespace
