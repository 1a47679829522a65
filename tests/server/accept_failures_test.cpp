#include "server/accept_failures.h"

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/my_semaphore.h"
#include "tests/server/server_test_env.h"

namespace {

using server_test::error_report;

class AcceptFailures : public server_test::ServerTest {
protected:
    // The lines of "server.log" that tell of accepts.
    std::vector<std::string> told() const {
        std::vector<std::string> lines;
        std::istringstream log(server_log());
        for (std::string line; std::getline(log, line);) {
            if (line.starts_with("==> ")) lines.push_back(line.substr(0, line.size() - 1));  // less the '\r'
        }
        return lines;
    }
};

// A run is one error code: another code ends the run under way with its
// count and is reported itself, once; an accept that works ends the last
// run, and the next failure begins a new one. With no connection waiting,
// exhausted descriptors refuse nothing.
TEST_F(AcceptFailures, EachRunOfOneErrorCodeIsReportedOnceAndItsEndLoggedWithItsCount) {
    mySemaphore cout_lock("coutSemaphore");
    listener = listen_on_loopback();
    accept_failures failures(cout_lock, listener->getSocketId());
    const myException no_buffers(10055, "error calling accept(): \nNo buffer space is available.");
    const myException no_descriptors(10024, "error calling accept(): \nThe queue is nonempty upon entry to accept and "
                                            "there are no descriptors available.");
    testing::internal::CaptureStdout();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(failures.failed(no_buffers, true));
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(failures.failed(no_descriptors, true));
    failures.accepted();
    failures.accepted();
    EXPECT_FALSE(failures.failed(no_descriptors, true));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), error_report(no_buffers.code, no_buffers.message.text()) +
                                                          error_report(no_descriptors.code, no_descriptors.message.text()) +
                                                          error_report(no_descriptors.code, no_descriptors.message.text()));
    const std::string no_descriptors_begin =
        "==> accept fails with error code 10024: error calling accept(): The queue is nonempty upon entry to accept "
        "and there are no descriptors available. Until accepting works again, the same failure is counted, not "
        "reported";
    EXPECT_EQ(told(), (std::vector<std::string>{
                          "==> accept fails with error code 10055: error calling accept(): No buffer space is "
                          "available. Until accepting works again, the same failure is counted, not reported",
                          "==> accept failed 3 times with error code 10055; it now fails with another",
                          no_descriptors_begin,
                          "==> accept works again after 2 failures with error code 10024",
                          no_descriptors_begin,
                      }));
}

}  // namespace
