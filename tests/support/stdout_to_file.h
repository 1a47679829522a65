// Standard output (descriptor 1) into a file that the test reads while the
// code under test writes, and back when the object goes; the reading
// descriptor is opened up front, so reading needs no new one. One at a time.
#pragma once

#include <string>

namespace test_support {

class stdout_to_file {
public:
    explicit stdout_to_file(const std::string& path);
    // The test's own failure messages went to the file as well: they are
    // repeated on standard error.
    ~stdout_to_file();
    stdout_to_file(const stdout_to_file&) = delete;
    stdout_to_file& operator=(const stdout_to_file&) = delete;

    // What the file holds by now.
    std::string text() const;

private:
    int saved = -1;
    int reader = -1;
};

}  // namespace test_support
