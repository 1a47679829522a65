/*
 * Starts the running binary again with a filter naming only the current case, waits for it, and
 * turns its exit status into a pass line or a test failure here. The recursion ends in the child:
 * it has a single case to run, gets false and carries the case out itself.
 */
#include "tests/controller/own_process.h"

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace controller_test {

bool ran_in_own_process() {
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    if (unit.test_to_run_count() <= 1) return false;
    const testing::TestInfo& info = *unit.current_test_info();
    const std::string name = std::string(info.test_suite_name()) + "." + info.name();
    // The child keeps this working directory, so relative paths resolve alike.
    test_support::child_process process(std::filesystem::read_symlink("/proc/self/exe").string(),
                                        {"--gtest_filter=" + name}, std::filesystem::current_path().string());
    // Within ctest's limit for a case.
    const test_support::child_result child = process.wait(std::chrono::seconds(110));
    if (child.exit_status == 0) {
        std::cout << name << " passed in a process of its own" << std::endl;
    } else {
        ADD_FAILURE() << name << " failed in a process of its own (exit status " << child.exit_status
                      << ", signal " << child.signal << (child.timed_out ? ", timed out" : "") << "):\n"
                      << child.output;
    }
    return true;
}

}  // namespace controller_test
