/*
 * Runs small routines on myThread and checks what the starting thread sees: exit codes, times,
 * calls that throw, and where an exception leaving a routine ends up. Routines get their input
 * through the void pointer or a file-level global. Such globals are set before start, and results
 * are read after waitForEnd, so the two threads do not use them at once.
 */
#include "runtime/my_thread.h"

#include <atomic>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "platform/thread.h"
#include "runtime/console_report.h"
#include "runtime/my_event.h"
#include "runtime/my_exception.h"
#include "tests/support/report_text_printer.h"

namespace {

// Repeats the wait until it reports true, so a false return cannot end the thread early; the 7
// becomes the thread's exit code.
std::uint32_t until_set(void* event) {
    while (!static_cast<myEvent*>(event)->waitForEvent()) {
    }
    return 7;
}

TEST(MyThread, ExitCodeWhileRunningAndAfterTheEnd) {
    myEvent gate("", nullptr, 0);
    myThread thread(until_set, &gate);
    thread.start();
    EXPECT_NE(thread.getThreadId(), 0u);
    // The gate is still unset, so the routine cannot have returned: 259 is what a running thread
    // reports, and this check must precede setEvent.
    EXPECT_EQ(thread.getExitCode(), 259u);
    gate.setEvent();
    thread.waitForEnd();
    EXPECT_EQ(thread.getExitCode(), 7u);
    std::uint64_t creation = 0, exit = 0;
    thread.getTimes(&creation, &exit, nullptr, nullptr);
    EXPECT_GE(exit, creation);
}

TEST(MyThread, UnsupportedCallsThrowWithTheCallsName) {
    myEvent gate("", nullptr, 0);
    // Setting the gate before start lets the routine return without blocking, so the calls below
    // meet a thread that has ended.
    gate.setEvent();
    myThread thread(until_set, &gate);
    thread.start();
    thread.waitForEnd();
    struct Case {
        std::function<void()> call;
        std::string message_start;
    };
    const Case cases[] = {
        {[&] { thread.suspend(); }, "SuspendThread() failed: "},
        {[&] { thread.resume(); }, "ResumeThread() failed: "},
        {[&] { thread.setPriorityBoost(1); }, "SetThreadPriorityBoost() failed: "},
        {[&] { thread.getPriorityBoost(); }, "GetThreadPriorityBoost() failed: "},
        {[&] { thread.setIdealProcessor(0); }, "SetThreadIdealProcessor failed: "},
    };
    for (const Case& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << c.message_start << "did not throw";
        } catch (const myException& failure) {
            EXPECT_EQ(failure.message.text(), c.message_start + "The request is not supported.");
            EXPECT_EQ(failure.code, 50);
        }
    }
}

// What a routine lets escape, and what the failure handler gets for it.
struct escape_case {
    const char* name;
    void (*raise)();
    std::int32_t code;
    report_text message;  // the system's and a library's words from outside
};

const escape_case* g_escaping = nullptr;
std::uint32_t escaping_routine(void*) {
    g_escaping->raise();
    return 7;
}

std::atomic<int> g_handled{0};
myException g_handled_failure;
std::uint32_t g_handling_thread = 0;
// Runs on the failing thread, which the test confirms by comparing the recorded id with
// getThreadId.
void record_failure(const myException& failure) {
    g_handled_failure = failure;
    g_handling_thread = platform::current_thread_id();
    ++g_handled;
}

// The thread ends normally, with its own exit code, instead of taking the
// process down through std::terminate.
TEST(MyThread, WhatARoutineLetsEscapeGoesToTheFailureHandler) {
    // A myException keeps its own code, std::bad_alloc gives 8 and the others 0; a thrown int
    // carries no text, so a fixed message is expected.
    const escape_case cases[] = {
        {"myException", [] { throw myException(42, "SetEvent() failed"); }, 42, "SetEvent() failed"},
        {"std::bad_alloc", [] { throw std::bad_alloc(); }, 8,
         "operator new() failed: " + outside("Not enough memory resources are available to process this command.")},
        {"std::runtime_error", [] { throw std::runtime_error("broken"); }, 0, outside("broken")},
        {"an int", [] { throw 5; }, 0, "unknown exception"},
    };
    set_thread_failure_handler(record_failure);
    for (const escape_case& c : cases) {
        g_escaping = &c;
        // Reset for each case, so that a count of 1 means one call for this thread.
        g_handled = 0;
        myThread thread(escaping_routine, nullptr);
        thread.start();
        thread.waitForEnd();
        EXPECT_EQ(thread.getExitCode(), failed_thread_exit_code) << c.name;
        ASSERT_EQ(g_handled, 1) << c.name;
        EXPECT_EQ(g_handling_thread, thread.getThreadId()) << c.name;
        EXPECT_EQ(g_handled_failure.code, c.code) << c.name;
        EXPECT_EQ(g_handled_failure.message, c.message) << c.name;
    }
    // The handler outlives the thread objects, and the next test needs none to be set.
    set_thread_failure_handler(nullptr);
}

std::string g_console;
// Appends, so a report that arrives in several calls is still compared whole.
void capture_console(const report_text& text) { g_console += text.text(); }
std::uint32_t close_fails(void*) { throw myException(6, "CloseHandle failed"); }

TEST(MyThread, WithoutAFailureHandlerTheEscapedFailureIsReported) {
    set_console_report_hook(capture_console);
    myThread thread(close_fails, nullptr);
    thread.start();
    thread.waitForEnd();
    set_console_report_hook(nullptr);
    EXPECT_EQ(thread.getExitCode(), failed_thread_exit_code);
    EXPECT_EQ(g_console, "Error detect: \n\t\t==> error code: 6\n\t\t==> error message: CloseHandle failed\n");
}

}  // namespace
