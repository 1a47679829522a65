// Runs a program as a child process in a given directory and collects what
// it writes to standard output, for tests of code that ends the process.
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct child_result {
    int exit_status = -1;  // -1 when the child did not exit normally
    int signal = 0;        // the signal that ended it, if one did
    std::string output;    // its standard output; standard error is passed through
};

child_result run_child(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& working_directory);

}  // namespace test_support
