// The robot's output on a standard descriptor that was closed when it
// started, and its arguments as its lines echo them.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "robot/output.h"
#include "robot/standard_descriptors.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

// Whatever holds the descriptor (the null device, or what stands in for it
// where /dev/null is missing), the output takes every line as /dev/null
// does: none fails. A descriptor that was not closed is written as ever.
TEST(RobotOutput, ADescriptorClosedAtTheStartTakesEveryLineAsDevNullDoes) {
    test_support::temp_dir dir;
    for (const std::string& null_device : {std::string("/dev/null"), dir.file("none")}) {
        const std::string answer = test_support::answer_from_child([&] {
            int ends[2];
            if (::pipe(ends) != 0) return std::string("no pipe");
            ::dup2(ends[1], STDERR_FILENO);
            ::close(STDOUT_FILENO);
            robot::open_closed_standard_descriptors(null_device.c_str());
            robot::output out(STDOUT_FILENO);
            robot::output err(STDERR_FILENO);
            std::string faults;
            for (int line = 0; line < 3; ++line) {
                if (!out.line("step " + std::to_string(line))) faults += "standard output: " + out.failure() + "\n";
            }
            if (!err.line("a line")) faults += "standard error: " + err.failure() + "\n";
            char text[16] = {};
            if (::read(ends[0], text, sizeof text) != 7 || std::string(text) != "a line\n") {
                faults += "standard error was not written\n";
            }
            return faults;
        });
        EXPECT_EQ(answer, "") << null_device;
    }
}

// An argument is echoed escaped and cut to 100 bytes as shown: the cut
// falls before an escape or a UTF-8 character that would cross it, never
// inside one.
TEST(RobotOutput, AnEchoedArgumentIsCutAfterEscapingAndSplitsNoEscapeOrCharacter) {
    // `as` letters "a" and then `rest`, shown as `shown_as` of them and then
    // `shown_rest`.
    struct Case {
        std::size_t as;
        const char* rest;
        std::size_t shown_as;
        const char* shown_rest;
    };
    const Case cases[] = {
        {100, "", 100, ""},
        {101, "", 100, "..."},
        {98, "\x1b", 98, "\\e"},
        {98, "\x1b" "b", 98, "\\e..."},
        {99, "\x1b", 99, "..."},
        {98, "\\", 98, "\\\\"},
        // "\xc3\xa9" is shown in 8 bytes, from the 93rd to the 100th.
        {92, "\xc3\xa9", 92, "\\xc3\\xa9"},
        {93, "\xc3\xa9", 93, "..."},
        {95, "\xc3\xa9", 95, "..."},
        // A byte that continues no character is one of its own.
        {95, "\xa9\xa9", 95, "\\xa9..."},
    };
    for (const Case& c : cases) {
        const std::string shown = std::string(c.shown_as, 'a') + c.shown_rest;
        SCOPED_TRACE(shown);
        EXPECT_EQ(robot::printable_head(std::string(c.as, 'a') + c.rest), shown);
    }
}

}  // namespace
