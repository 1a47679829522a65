/*
 * Checks how a failure made of a code and a message is printed, and how one is built from the
 * system's last error or from a caught exception. A report goes to standard output, or to the
 * console hook while one is set. Text that comes from elsewhere is wrapped by outside(), which
 * keeps its line ends from splitting the report.
 */
#include "runtime/my_exception.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/errors.h"
#include "runtime/console_report.h"
#include "tests/runtime/collected_reports.h"
#include "tests/support/report_text_printer.h"

namespace {

using runtime_tests::collect_report;
using runtime_tests::collected_reports;
using runtime_tests::forget_collected_reports;

TEST(MyException, ReportWritesThreeLines) {
    struct Case {
        myException exception;
        const char* printed;
    };
    // Zero, negative and empty values get no special form: all three lines are printed each time,
    // so a default-made exception prints the same as code 0 with an empty message.
    const Case cases[] = {
        {myException(10054, "wrong reply cmd_id"),
         "Error detect: \n\t\t==> error code: 10054\n\t\t==> error message: wrong reply cmd_id\n"},
        {myException(0, ""), "Error detect: \n\t\t==> error code: 0\n\t\t==> error message: \n"},
        {myException(-1, report_text()), "Error detect: \n\t\t==> error code: -1\n\t\t==> error message: \n"},
        {myException(), "Error detect: \n\t\t==> error code: 0\n\t\t==> error message: \n"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        c.exception.report();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    }
}

// While a console window is open, its hook takes the report: nothing of it
// reaches standard output behind the window's back.
TEST(MyException, AReportGoesToTheConsoleHookWhileOneIsSet) {
    const myException failure(10054, "wrong reply cmd_id");
    const std::string lines = "Error detect: \n\t\t==> error code: 10054\n\t\t==> error message: wrong reply cmd_id\n";
    forget_collected_reports();
    set_console_report_hook(collect_report);
    testing::internal::CaptureStdout();
    failure.report();
    set_console_report_hook(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The hook gets the whole report as one string, not one call per line.
    EXPECT_EQ(collected_reports(), std::vector<std::string>{lines});

    testing::internal::CaptureStdout();
    failure.report();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), lines) << "without a hook, standard output again";
    // Still the one report from before: the second went to standard output alone.
    EXPECT_EQ(collected_reports().size(), 1u);
}

TEST(MyException, SystemFailureAppendsTheLastErrorAndItsText) {
    // Set right before system_failure, which takes the code from here: it is passed only the text.
    platform::set_last_error(platform::err::too_many_posts);
    const myException failure = system_failure("ReleaseSemaphore failed: x");
    EXPECT_EQ(failure.code, 298);
    EXPECT_EQ(failure.message, "ReleaseSemaphore failed: x: " + outside("Too many posts were made to a semaphore."));
}

// What another library says is outside text: a line end in it ends no line
// of the report, which keeps its three.
TEST(MyException, ACaughtFailuresWordsEndNoLineOfTheReport) {
    myException failure;
    try {
        // The line feed is followed by words that mimic a report's own first line, so a raw print
        // would look like a second report.
        throw std::runtime_error("cannot open \"a\nError detect: \"");
    } catch (...) {
        // Called inside the handler because it gets no argument: the exception can be reached only
        // while it is being handled.
        failure = caught_failure();
    }
    EXPECT_EQ(failure.message, outside("cannot open \"a\nError detect: \""));
    testing::internal::CaptureStdout();
    failure.report();
    // The line feed comes out as the four characters \x0a, leaving three real line ends. The code
    // is 0, as a runtime_error carries none.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Error detect: \n\t\t==> error code: 0\n\t\t==> error message: cannot open \"a\\x0aError detect: \"\n");
}

}  // namespace
