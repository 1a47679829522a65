/*
 * Reruns the current gtest case alone by starting this same binary with a filter for it, and turns
 * the child's result into an expectation here.
 */
#include "tests/support/fresh_process.h"

#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/child_process.h"

namespace test_support {

bool ran_in_fresh_process() {
    const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
    // The child, filtered to one case, counts 1 and returns here, which ends the recursion.
    if (unit.test_to_run_count() <= 1) return false;
    const testing::TestInfo& info = *unit.current_test_info();
    const std::string name = std::string(info.test_suite_name()) + "." + info.name();
    char cwd[4096];
    const std::string directory = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/";
    child_process child("/proc/self/exe", {"--gtest_filter=" + name, "--gtest_brief=1"}, directory);
    const child_result result = child.wait(std::chrono::minutes(10));
    // Status 0 is not enough: a filter that matches nothing can also exit with 0.
    EXPECT_TRUE(result.exit_status == 0 && result.output.find("1 test") != std::string::npos)
        << name << " in a process of its own: exit status " << result.exit_status << ", signal " << result.signal
        << (result.timed_out ? ", timed out" : "") << "\n"
        << result.output;
    return true;
}

}  // namespace test_support
