/*
 * Moves a process into a network namespace and runs jobs in forked children that may each do so.
 * The parent forks up to the allowed number of children, each sends its job's text through a pipe,
 * and the end of that pipe tells the parent to reap the child and store the answer under the job's
 * index. Whether namespaces can be had is tried once, in a child of its own, and decides how many
 * jobs run together.
 */
#include "tests/support/private_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>

namespace test_support {
namespace {

bool write_file(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // The text goes out in one write, since the kernel takes a user namespace's id map in a single
    // write and only once.
    const bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return whole;
}

bool own_user_namespace() {
    // Both ids are read before unshare: inside the new user namespace they have no mapping yet and
    // would read as the overflow id.
    const std::string uid = std::to_string(geteuid());
    const std::string gid = std::to_string(getegid());
    // The order matters: an unprivileged process may write gid_map only after setgroups is denied.
    // For user 1000 the uid map reads "1000 1000 1", one id mapped to itself.
    return unshare(CLONE_NEWUSER | CLONE_NEWNET) == 0 && write_file("/proc/self/setgroups", "deny") &&
           write_file("/proc/self/uid_map", uid + " " + uid + " 1") &&
           write_file("/proc/self/gid_map", gid + " " + gid + " 1");
}

}  // namespace

bool enter_private_network() {
    if (unshare(CLONE_NEWNET) != 0 && !own_user_namespace()) return false;
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // A new namespace starts with its loopback down. The current flags are read first so that
    // IFF_UP is added to them and none is lost.
    bool up = ioctl(s, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = up && ioctl(s, SIOCSIFFLAGS, &request) == 0;
    close(s);
    return up;
}

namespace {

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// Reaps the child, blocking until it has ended, so it is called once per child and only after its
// pipe has closed.
std::string end_of(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) return "child: ended by signal " + std::to_string(WTERMSIG(status));
    return "child: ended with status " + std::to_string(WEXITSTATUS(status)) + " and no answer";
}

struct running_child {
    pid_t pid;
    int answer_fd;
    std::size_t job;
    std::string answer;
};

running_child start_child(const std::function<std::string()>& job, std::size_t index, bool private_network) {
    int ends[2];
    // A pid of -1 tells the caller that no child runs and that the answer already holds the
    // reason.
    if (pipe2(ends, O_CLOEXEC) != 0) return {-1, -1, index, "child: no pipe"};
    const pid_t pid = fork();
    if (pid == 0) {
        // A child left behind by a test that was killed would hold its
        // namespace's port for nothing.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ends[0]);
        std::string answer;
        if (private_network && !enter_private_network()) {
            answer = "child: no private network";
        } else {
            // An exception becomes the answer, so that none unwinds into the child's copy of the
            // caller's stack.
            try {
                answer = job();
            } catch (const std::exception& failure) {
                answer = std::string("child: ") + failure.what();
            } catch (...) {
                answer = "child: an exception";
            }
        }
        write_all(ends[1], answer);
        // _exit skips exit handlers and the stdio buffers copied from the parent, which would
        // otherwise be flushed a second time.
        _exit(0);
    }
    // Closed before the next fork so that no later child inherits it; a copy left open there would
    // hold back the end of file the parent waits for.
    close(ends[1]);
    if (pid < 0) {
        close(ends[0]);
        return {-1, -1, index, "child: no fork"};
    }
    return {pid, ends[0], index, ""};
}

}  // namespace

bool private_networks_available() {
    static const bool available = [] {
        const pid_t pid = fork();
        // Tried in a child because entering a namespace would move the caller itself off the
        // machine's network.
        if (pid == 0) _exit(enter_private_network() ? 0 : 1);
        int status = 0;
        while (pid > 0 && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }();
    return available;
}

std::vector<std::string> run_in_children(const std::vector<std::function<std::string()>>& jobs, int parallel) {
    const bool private_network = private_networks_available();
    // A `parallel` of 0 or less counts as 1; with no slot at all the loop below would never start
    // a job and never end.
    const std::size_t at_once = private_network ? static_cast<std::size_t>(std::max(parallel, 1)) : 1;
    std::vector<std::string> answers(jobs.size());
    std::vector<running_child> active;
    std::size_t next = 0;
    while (next < jobs.size() || !active.empty()) {
        while (next < jobs.size() && active.size() < at_once) {
            running_child child = start_child(jobs[next], next, private_network);
            ++next;
            if (child.pid < 0) {
                answers[child.job] = child.answer;
            } else {
                active.push_back(child);
            }
        }
        // Reached with nothing active when the last jobs could not be started; poll without
        // descriptors and without a timeout would wait forever.
        if (active.empty()) continue;
        std::vector<pollfd> waiting;
        for (const running_child& child : active) waiting.push_back({child.answer_fd, POLLIN, 0});
        if (poll(waiting.data(), waiting.size(), -1) < 0) continue;
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            // Any event leads to a read, a hang-up without data too: that read returns 0 and ends
            // the child's turn.
            if (waiting[i].revents == 0) continue;
            running_child& child = active[i];
            char buffer[4096];
            const ssize_t n = read(child.answer_fd, buffer, sizeof buffer);
            if (n > 0) {
                child.answer.append(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            close(child.answer_fd);
            const std::string end = end_of(child.pid);
            // Text that arrived wins over the way the child ended. A job that returns an empty
            // string is therefore reported as "child: ended with status 0 and no answer".
            answers[child.job] = child.answer.empty() ? end : child.answer;
            // Only marked here, since waiting[i] and active[i] must keep the same index until the
            // loop is through.
            child.pid = -1;
        }
        active.erase(std::remove_if(active.begin(), active.end(), [](const running_child& c) { return c.pid < 0; }),
                     active.end());
    }
    return answers;
}

}  // namespace test_support
