#include "tests/support/bare_dev.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace test_support {
namespace {

// The text goes in one write, since the kernel takes an id map only as a single write.
bool write_text(const char* path, const char* text) noexcept {
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const auto length = static_cast<ssize_t>(std::strlen(text));
    const bool whole = ::write(fd, text, static_cast<std::size_t>(length)) == length;
    ::close(fd);
    return whole;
}

}  // namespace

// User 1000 gives "1000 1000 1": one id, mapped to itself.
bare_dev::bare_dev(dev_null_stand_in stand_in)
    : stand_in(stand_in),
      uid_map(std::to_string(::geteuid()) + " " + std::to_string(::geteuid()) + " 1"),
      gid_map(std::to_string(::getegid()) + " " + std::to_string(::getegid()) + " 1") {}

bool bare_dev::enter() const noexcept {
    if (::unshare(CLONE_NEWNS) != 0) {
        // Without privileges the kernel accepts gid_map only after setgroups is denied.
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0 || !write_text("/proc/self/setgroups", "deny") ||
            !write_text("/proc/self/uid_map", uid_map.c_str()) || !write_text("/proc/self/gid_map", gid_map.c_str())) {
            return false;
        }
    }
    // Private first: a mount under a shared one would reach the machine's.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (::mount("none", "/dev", "tmpfs", MS_NOSUID | MS_NOEXEC, "mode=755") != 0) return false;
    switch (stand_in) {
    case dev_null_stand_in::nothing: return true;
    case dev_null_stand_in::folder: return ::mkdir("/dev/null", 0755) == 0;
    case dev_null_stand_in::plain_file: return write_text("/dev/null", "not the null device\n");
    }
    return false;
}

bool bare_devs_available() {
    // Tried once in a throwaway child, so the caller's own mounts stay untouched.
    static const bool available = [] {
        const bare_dev dev(dev_null_stand_in::nothing);
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(dev.enter() ? 0 : 1);
        int status = 0;
        while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return available;
}

}  // namespace test_support
