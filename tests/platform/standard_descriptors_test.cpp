#include "platform/standard_descriptors.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

bool null_device(const struct stat& status) { return S_ISCHR(status.st_mode) && status.st_rdev == makedev(1, 3); }

// What is wrong with descriptor `d` after open_closed_standard_descriptors;
// "" when nothing.
std::string fault_of(int d, bool was_closed, bool null_device_expected) {
    const std::string name = "descriptor " + std::to_string(d);
    struct stat status{};
    if (::fstat(d, &status) != 0) return name + " is not held\n";
    if (platform::closed_at_start(d) != was_closed) return name + ": closed_at_start says otherwise\n";
    if (!was_closed) return "";
    if (null_device_expected) return null_device(status) ? "" : name + " is not the null device\n";
    if (S_ISREG(status.st_mode) || S_ISSOCK(status.st_mode) || S_ISCHR(status.st_mode)) {
        return name + " is a file, a socket or a device\n";
    }
    if (d == STDIN_FILENO) {
        pollfd input{d, POLLIN, 0};
        char byte = 0;
        if (::poll(&input, 1, 5000) != 1 || ::read(d, &byte, 1) != 0) return name + " reads no end of file at once\n";
        return "";
    }
    // SIGPIPE at its default: a write that raised it would end the child.
    if (::write(d, "x", 1) != -1) return name + " takes a write\n";
    return "";
}

// A closed standard descriptor is held by the null device where one stands
// at the name tried; otherwise (nothing there, a folder, a plain file, a
// FIFO, another device) by something that is neither a file, a socket nor a
// device: standard input reads an end of file at once, and a write to
// standard output or error fails at once, raising no signal. Either way a
// file and a socket opened afterwards get numbers of their own, nothing is
// written at the name tried, and nothing waits for a FIFO's other end.
TEST(StandardDescriptors, ClosedOnesAreHeldByTheNullDeviceOrByNeitherAFileNorASocket) {
    test_support::temp_dir dir;
    const std::string plain_file = dir.file("plain");
    const std::string plain_text = "a plain file, not the null device\n";
    std::ofstream(plain_file) << plain_text;
    ASSERT_EQ(::mkdir(dir.file("folder").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
    struct Case {
        const char* name;
        std::string path;
        std::vector<int> closed;
        bool null_device;
    };
    const Case cases[] = {
        {"the null device", "/dev/null", {0, 1, 2}, true},
        {"nothing there", dir.file("none"), {0, 1, 2}, false},
        {"a folder", dir.file("folder"), {0, 1, 2}, false},
        {"a plain file", plain_file, {0, 1, 2}, false},
        {"a FIFO", dir.file("fifo"), {0, 1, 2}, false},
        {"another device", "/dev/zero", {0, 1, 2}, false},
        {"standard output alone, nothing there", dir.file("none"), {1}, false},
        {"standard input alone, a folder", dir.file("folder"), {0}, false},
    };
    for (const Case& c : cases) {
        const std::string answer = test_support::answer_from_child([&] {
            ::signal(SIGPIPE, SIG_DFL);
            ::alarm(20);  // a wait for the FIFO's other end ends the child
            for (const int d : c.closed) ::close(d);
            platform::open_closed_standard_descriptors(c.path.c_str());
            std::string faults;
            for (int d = STDIN_FILENO; d <= STDERR_FILENO; ++d) {
                const bool was_closed = std::find(c.closed.begin(), c.closed.end(), d) != c.closed.end();
                faults += fault_of(d, was_closed, c.null_device);
            }
            const int file = ::open(dir.file("opened").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (file <= STDERR_FILENO || socket <= STDERR_FILENO) faults += "a file or a socket took a standard one\n";
            return faults;
        });
        EXPECT_EQ(answer, "") << c.name;
        EXPECT_EQ(test_support::read_file(plain_file), plain_text) << c.name;
    }
}

}  // namespace
