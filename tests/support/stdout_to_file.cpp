/*
 * Swaps descriptor 1 for a file and reads that file through a second descriptor with its own
 * offset; a duplicate of the old output is kept for the destructor to put back.
 */
#include "tests/support/stdout_to_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include <gtest/gtest.h>

namespace test_support {

stdout_to_file::stdout_to_file(const std::string& path) {
    // Text buffered before the swap belongs to the old output.
    std::cout.flush();
    saved = ::dup(1);
    const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ::dup2(file, 1);
    ::close(file);
    reader = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

stdout_to_file::~stdout_to_file() {
    std::cout.flush();
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    if (::testing::Test::HasFailure()) std::cerr << "standard output during the test:\n" << text();
    ::close(reader);
}

std::string stdout_to_file::text() const {
    std::string all;
    char buffer[4096];
    for (off_t at = 0;;) {
        // Reading by explicit offset makes each call start at the beginning.
        const ssize_t got = ::pread(reader, buffer, sizeof buffer, at);
        if (got <= 0) return all;
        all.append(buffer, static_cast<std::size_t>(got));
        at += got;
    }
}

}  // namespace test_support
