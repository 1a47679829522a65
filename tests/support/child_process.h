// Runs a program as a child process in a given directory and collects what
// it writes to standard output, for tests of code that ends the process or
// of the whole program.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace test_support {

struct child_result {
    int exit_status = -1;  // -1 when the child did not exit normally
    int signal = 0;        // the signal that ended it, if one did
    bool timed_out = false;  // still running after the wait; it was killed
    std::string output;    // its standard output; standard error is passed through
};

// A running child. Its output is collected on a thread of its own, so the
// child never blocks on a full pipe.
class child_process {
public:
    child_process(const std::string& program, const std::vector<std::string>& arguments,
                  const std::string& working_directory);
    ~child_process();  // kills a child that still runs
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    pid_t pid() const { return child; }
    void send_signal(int signal);
    // Waits for the end; a child still running after `timeout` is killed
    // (timed_out is then true).
    child_result wait(std::chrono::milliseconds timeout = std::chrono::minutes(1));

private:
    pid_t child = -1;
    int output_fd = -1;
    std::string output;
    std::thread reader;
    bool reaped = false;
};

// Starts the child and waits for its end.
child_result run_child(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& working_directory);

}  // namespace test_support
