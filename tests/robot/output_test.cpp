// The robot's output on a standard descriptor that was closed when it
// started.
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

}  // namespace
