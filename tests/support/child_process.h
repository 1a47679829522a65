// Runs a program as a child process in a given directory and collects what
// it writes to standard output, for tests of code that ends the process or
// of the whole program.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <sys/types.h>

#include "tests/support/bare_dev.h"

namespace test_support {

struct child_result {
    int exit_status = -1;  // -1 when the child did not exit normally
    int signal = 0;        // the signal that ended it, if one did
    bool timed_out = false;  // still running after the wait; it was killed
    std::string output;    // its standard output; standard error is passed through, unless
                           // child_options::standard_error_too
};

// How the child starts, beyond its program and directory. It starts with
// SIGPIPE and SIGXFSZ at their default action, as from a shell, whatever
// this process does with them.
struct child_options {
    // The child's RLIMIT_FSIZE (both limits), in bytes; none: inherited.
    std::optional<rlim_t> file_size_limit;
    // A descriptor to be the child's standard output, for a test that plays
    // the reader itself; its output is then not collected. The caller keeps
    // its own copy and closes it. -1: the collected pipe.
    int standard_output = -1;
    // The child's RLIMIT_AS (both limits), in bytes; none: inherited.
    std::optional<rlim_t> address_space_limit;
    // Descriptors among 0, 1 and 2 that the child starts with closed, as
    // after `>&-`. With 1 among them its output is not collected.
    std::vector<int> closed_descriptors;
    // The child's RLIMIT_NOFILE (both limits); none: inherited.
    std::optional<rlim_t> descriptor_limit;
    // Its standard error goes where its standard output goes (collected
    // with it), instead of passing through.
    bool standard_error_too = false;
    // The child starts on a system without /dev/null (tests/support/bare_dev.h),
    // with this at its name; one that cannot have that exits with status 124
    // before its program starts. See bare_devs_available.
    std::optional<dev_null_stand_in> without_dev_null;
    // Variables ("NAME=value") set for the child, over those it inherits.
    std::vector<std::string> environment;
};

// A running child. Its output is collected on a thread of its own, so the
// child never blocks on a full pipe.
class child_process {
public:
    child_process(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& working_directory, const child_options& options = {});
    ~child_process();  // kills a child that still runs
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    pid_t pid() const { return child; }
    void send_signal(int signal);
    // Waits until the output collected so far satisfies `done`, the output
    // ends or `within` passes; returns the output collected by then.
    std::string wait_for_output(const std::function<bool(const std::string&)>& done,
                                std::chrono::milliseconds within = std::chrono::seconds(10));
    // Whether the output collected so far holds `text`, waiting for it as
    // long as the child writes, for at most `timeout`.
    bool wait_for_output(const std::string& text, std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // Waits for the end; a child still running after `timeout` is killed
    // (timed_out is then true).
    child_result wait(std::chrono::milliseconds timeout = std::chrono::minutes(1));

private:
    pid_t child = -1;
    int output_fd = -1;
    std::mutex output_mutex;
    std::condition_variable output_grew;
    std::string output;        // guarded by output_mutex while the reader runs
    bool output_ended = false;  // guarded by output_mutex
    std::thread reader;
    bool reaped = false;
};

// Starts the child and waits for its end.
child_result run_child(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& working_directory);

// Runs `job` in a fork of this process, which must run no other thread (a
// fork copies only the calling one), and returns what it returned; a child
// that ends without an answer (a crash, a signal) gives a text that begins
// with "child: ". For a test that changes what the whole process holds (its
// standard descriptors, its mounts).
std::string answer_from_child(const std::function<std::string()>& job);

}  // namespace test_support
