/*
 * Checks that output_debug_string appends each text, with nothing added, to the file that an
 * environment variable names at the time of the call, and drops it otherwise. The fixture gives a
 * test its own directory and unsets the variable afterwards, so that no setting reaches the next
 * test. One test changes the variable between calls; the other reads back what four threads wrote
 * at once.
 */
#include "platform/debug_output.h"

#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"

namespace {

using test_support::read_file;

class DebugOutput : public testing::Test {
protected:
    void TearDown() override { unsetenv(platform::debug_output_variable); }
    test_support::temp_dir dir;
};

TEST_F(DebugOutput, AppendsTextsAsGivenWhileAFileIsNamed) {
    const std::string path = dir.file("trace.txt");
    platform::output_debug_string("dropped: no file named yet");
    setenv(platform::debug_output_variable, path.c_str(), 1);
    platform::output_debug_string("first");
    platform::output_debug_string(" second\n");
    platform::output_debug_string(nullptr);
    setenv(platform::debug_output_variable, "", 1);
    platform::output_debug_string("dropped: empty name");
    EXPECT_EQ(read_file(path), "first second\n");

    setenv(platform::debug_output_variable, dir.path().c_str(), 1);  // a directory cannot be opened
    platform::output_debug_string("lost quietly");
}

TEST_F(DebugOutput, TextsFromSeveralThreadsLandWhole) {
    const std::string path = dir.file("trace.txt");
    setenv(platform::debug_output_variable, path.c_str(), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            // 209 characters before the newline: seven for "thread ", a digit, a space and 200
            // letters, 'c' for thread 2.
            const std::string line = "thread " + std::to_string(t) + " " + std::string(200, 'a' + t) + "\n";
            for (int i = 0; i < 100; ++i) platform::output_debug_string(line.c_str());
        });
    }
    for (std::thread& thread : threads) thread.join();

    std::istringstream lines(read_file(path));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ASSERT_EQ(line.size(), 209u) << line;
        const char mark = line[7];
        // The digit names the one letter allowed, so a mixed line of the right length fails too.
        EXPECT_EQ(line.substr(9), std::string(200, 'a' + (mark - '0'))) << line;
        ++count;
    }
    EXPECT_EQ(count, 400);
}

}  // namespace
