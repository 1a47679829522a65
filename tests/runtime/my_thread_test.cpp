#include "runtime/my_thread.h"

#include <atomic>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "runtime/my_event.h"
#include "runtime/my_exception.h"

namespace {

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
            EXPECT_EQ(failure.message, c.message_start + "The request is not supported.");
            EXPECT_EQ(failure.code, 50);
        }
    }
}

}  // namespace
