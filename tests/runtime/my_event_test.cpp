/*
 * Exercises an event object through polling, through a second object of the same name, and through
 * the callback thread that a set event wakes. In the thread tests, output capture starts before
 * the event exists, and the captured text is compared only after the event's scope has closed.
 * Where the console hook takes the reports instead, the test installs it before the event and
 * removes it afterwards, because it outlives any single event.
 */
#include "runtime/my_event.h"

#include <atomic>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/console_report.h"
#include "tests/runtime/collected_reports.h"
#include "tests/support/blocked_waits.h"

namespace {

using runtime_tests::collect_report;
using runtime_tests::collected_reports;
using runtime_tests::forget_collected_reports;

TEST(MyEvent, PollFollowsSetAndReset) {
    myEvent event("", nullptr, 0);
    EXPECT_FALSE(event.waitForEvent());
    event.setEvent();
    EXPECT_TRUE(event.waitForEvent());
    // A successful poll does not use up the signal: the event stays set until resetEvent.
    EXPECT_TRUE(event.waitForEvent());
    event.resetEvent();
    EXPECT_FALSE(event.waitForEvent());
    // With nobody waiting, a pulse leaves no trace, so the next poll still finds the event unset.
    event.pulseEvent();
    EXPECT_FALSE(event.waitForEvent());
}

TEST(MyEvent, TwoEventsOfOneNameShareTheState) {
    myEvent first("client_done", nullptr, 0);
    myEvent second("client_done", nullptr, 0);
    first.setEvent();
    EXPECT_TRUE(second.waitForEvent());
    // Sharing works both ways: the set went in through first, the reset goes in through second.
    second.resetEvent();
    EXPECT_FALSE(first.waitForEvent());
}

std::atomic<std::uintptr_t> g_callback_argument{0};

TEST(MyEvent, CallbackThreadReportsTheWaitAndRunsTheCallback) {
    g_callback_argument = 0;
    testing::internal::CaptureStdout();
    {
        myEvent event("", [](std::uintptr_t address) { g_callback_argument = address; }, 1);
        event.setEvent();
        // The thread must have ended before its stored argument is compared; otherwise the check
        // could read the initial 0.
        EXPECT_TRUE(test_support::ended(event.getCallbackThread()));
        EXPECT_EQ(g_callback_argument, reinterpret_cast<std::uintptr_t>(&event));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "the state of the specified event object is signaled.\nschedule the callback...\n");
}

TEST(MyEvent, CallbackThreadWithoutSchedulingOnlyReports) {
    testing::internal::CaptureStdout();
    std::atomic<bool> called{false};
    static std::atomic<bool>* s_called = &called;
    {
        // A callback is given, but the last argument is 0: only the first of the two report lines
        // appears and the callback stays uncalled.
        myEvent event("", [](std::uintptr_t) { *s_called = true; }, 0);
        event.setEvent();
        EXPECT_TRUE(test_support::ended(event.getCallbackThread()));
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "the state of the specified event object is signaled.\n");
    EXPECT_FALSE(called);
}

// While a console window is open its hook takes the callback thread's
// reports: nothing reaches standard output behind the window's back.
TEST(MyEvent, TheCallbackThreadReportsThroughTheConsoleHookWhileOneIsSet) {
    forget_collected_reports();
    set_console_report_hook(collect_report);
    testing::internal::CaptureStdout();
    {
        myEvent event("", [](std::uintptr_t) {}, 1);
        event.setEvent();
        EXPECT_TRUE(test_support::ended(event.getCallbackThread()));
    }
    // Removed only once the thread has ended, so that both of its reports still meet the hook.
    set_console_report_hook(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(collected_reports(), (std::vector<std::string>{"the state of the specified event object is signaled.\n",
                                                             "schedule the callback...\n"}));
}

}  // namespace
