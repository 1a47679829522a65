/*
 * Opens a pseudo terminal, forks the program onto its slave side and drives the master side for
 * the test. A reader thread moves output from the master into one buffer; the test's calls search
 * that buffer, set the pace through fields under the same mutex, and wait on the condition
 * variable that both sides notify. Typed keys go in through the master, while settings, flow
 * control and filling use the slave descriptor kept open here. The child's end is collected by
 * waitpid once and remembered, so the destructor kills only a child not yet collected.
 */
#include "tests/support/program_terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

extern char** environ;

namespace test_support {

namespace {

// The environment for the child, made before the fork: after it, a child
// of a process that runs threads may only call what is safe in a signal
// handler.
std::vector<std::string> child_environment(const std::string& term, const std::vector<std::string>& extra) {
    std::vector<std::string> all;
    // The name is compared with its '=': an extra "PATH=/x" displaces the inherited
    // "PATH=/usr/bin" but leaves "PATHS=/y" alone. The search is tied to position 0, so a match
    // inside a value does not count.
    const auto overridden = [&](const std::string& entry) {
        const std::string name = entry.substr(0, entry.find('=') + 1);
        if (name == "TERM=") return true;
        return std::any_of(extra.begin(), extra.end(), [&](const std::string& e) { return e.rfind(name, 0) == 0; });
    };
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (!overridden(*entry)) all.emplace_back(*entry);
    }
    all.push_back("TERM=" + term);
    all.insert(all.end(), extra.begin(), extra.end());
    return all;
}

}  // namespace

program_terminal::program_terminal(const std::string& program, const std::string& directory, std::uint16_t rows,
                                   std::uint16_t cols, const std::string& term,
                                   const std::vector<std::string>& environment, bool as_a_job) {
    winsize size{};
    size.ws_row = rows;
    size.ws_col = cols;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) std::abort();
    // openpty sets no close-on-exec itself. The program must not inherit the test's two ends; it
    // gets its own descriptor by opening the slave's name after the fork.
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // Read before the fork, while the program cannot have changed anything yet;
    // settings_as_at_start compares with this.
    tcgetattr(slave, &at_start);
    int job_pid[2];
    if (pipe2(job_pid, O_CLOEXEC) != 0) std::abort();
    char* const name = ptsname(master);
    if (name == nullptr) std::abort();
    const std::string slave_name = name;
    const std::vector<std::string> env = child_environment(term, environment);
    // These pointers lead into the strings of `env`, which must stay alive and unchanged until the
    // child's execve.
    std::vector<char*> envp;
    for (const std::string& entry : env) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    char* const argv[] = {const_cast<char*>(program.c_str()), nullptr};

    child = fork();
    if (child < 0) std::abort();
    if (child == 0) {
        // A session of its own, whose controlling terminal is the new one.
        setsid();
        const int terminal = open(slave_name.c_str(), O_RDWR);
        // The statuses tell a failed start apart: 125 the terminal, 126 the directory, 127 the
        // program itself.
        if (terminal < 0) _exit(125);
        ioctl(terminal, TIOCSCTTY, 0);
        for (int fd = 0; fd <= 2; ++fd) dup2(terminal, fd);
        if (terminal > 2) close(terminal);
        // Blocked and ignored signals are inherited through fork and execve, so what this process
        // set for itself is undone before the program starts.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        signal(SIGPIPE, SIG_DFL);
        if (chdir(directory.c_str()) != 0) _exit(126);
        pid_t job = 0;
        if (as_a_job) {
            job = fork();
            if (job < 0) _exit(124);
        }
        if (job == 0) {
            if (as_a_job) {
                // Into the foreground, as a shell's job puts itself there.
                signal(SIGTTOU, SIG_IGN);
                // In its new group the job is in the background, where tcsetpgrp raises SIGTTOU
                // and would stop it; hence the signal is ignored for the call. The default comes
                // back before execve, since an ignored signal stays ignored in the new program.
                setpgid(0, 0);
                tcsetpgrp(STDIN_FILENO, getpid());
                signal(SIGTTOU, SIG_DFL);
            }
            execve(argv[0], argv, envp.data());
            _exit(127);
        }
        // Set on both sides of the fork, so the group exists before the pid is reported, whichever
        // process runs first.
        setpgid(job, job);
        if (write(job_pid[1], &job, sizeof job) != sizeof job) _exit(123);
        int raw = 0;
        // Without WUNTRACED this returns only when the job ends; a job stopped by Ctrl-Z keeps the
        // shell waiting here.
        while (waitpid(job, &raw, 0) < 0) {
            if (errno != EINTR) _exit(122);
        }
        _exit(WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw));
    }
    // With this copy of the write end open, the read below would never see end of file if the
    // shell died before writing, and would hang instead of aborting.
    close(job_pid[1]);
    program_pid = child;
    if (as_a_job) {
        pid_t job = -1;
        ssize_t n = 0;
        do { n = read(job_pid[0], &job, sizeof job); } while (n < 0 && errno == EINTR);
        if (n != sizeof job) std::abort();
        program_pid = job;
    }
    close(job_pid[0]);
    reader = std::thread([this] { read_far_end(); });
}

program_terminal::~program_terminal() {
    // No status means the child was never collected, so its pid cannot have passed to another
    // process. A job is killed by its own pid, as the shell's SIGKILL does not reach it.
    if (!status) {
        if (program_pid != child) kill(program_pid, SIGKILL);
        kill(child, SIGKILL);
        int ignored = 0;
        waitpid(child, &ignored, 0);
    }
    {
        // Set under the lock, so the reader cannot miss it between testing its condition and going
        // to sleep. The descriptors are closed only after the join, because the reader still uses
        // the master.
        std::lock_guard lock(mutex);
        closing = true;
    }
    changed.notify_all();
    reader.join();
    close(slave);
    close(master);
}

void program_terminal::read_far_end() {
    char buffer[4096];
    for (;;) {
        std::size_t most = sizeof buffer;
        {
            std::unique_lock lock(mutex);
            // Reached only between reads: once stop_reading sees `parked`, no read is under way
            // and the buffer stays as it is until reading resumes.
            parked = !reading;
            changed.notify_all();
            changed.wait(lock, [&] { return closing || reading; });
            parked = false;
            if (closing) return;
            if (rate > 0) most = std::min(most, rate);
        }
        pollfd far{master, POLLIN, 0};
        // The 50 ms limit lets a silent terminal's reader come round to notice a stop, a new rate
        // or the closing.
        if (poll(&far, 1, 50) <= 0) continue;
        const ssize_t n = read(master, buffer, most);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Nothing more to read: with the test's own descriptor of the
            // terminal open there is no hang-up, only an error once ended.
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            continue;
        }
        std::size_t pace = 0;
        {
            std::lock_guard lock(mutex);
            received.append(buffer, static_cast<std::size_t>(n));
            pace = rate;
        }
        changed.notify_all();
        // A slow line: the next bytes after their time.
        if (pace > 0) {
            std::unique_lock lock(mutex);
            // The wait matches the bytes just read: 70 bytes at 100 per second take 700 ms. Only
            // closing cuts it short; a new rate or a stop takes effect after it.
            changed.wait_for(lock, std::chrono::milliseconds(1000 * n / static_cast<ssize_t>(pace)),
                             [&] { return closing; });
        }
    }
}

std::string program_terminal::output() const {
    std::lock_guard lock(mutex);
    return received;
}

std::size_t program_terminal::output_size() const {
    std::lock_guard lock(mutex);
    return received.size();
}

bool program_terminal::wait_for_output(const std::string& text, std::size_t from,
                                       std::chrono::milliseconds within) const {
    std::unique_lock lock(mutex);
    // Each wake searches the buffer again from `from`, so text split over two reads is still
    // found, and text already there returns at once.
    return changed.wait_for(lock, within, [&] {
        return received.size() >= from && received.find(text, from) != std::string::npos;
    });
}

void program_terminal::read_all() {
    {
        std::lock_guard lock(mutex);
        reading = true;
        rate = 0;
    }
    changed.notify_all();
}

void program_terminal::read_slowly(std::size_t bytes_per_second) {
    {
        std::lock_guard lock(mutex);
        reading = true;
        // A rate of 0 means no limit, the same as read_all.
        rate = bytes_per_second;
    }
    changed.notify_all();
}

void program_terminal::stop_reading() {
    std::unique_lock lock(mutex);
    reading = false;
    changed.wait(lock, [&] { return parked; });
}

bool program_terminal::full() const {
    // The test's own descriptor of the terminal polls writable while the
    // terminal has room for the program's output too.
    pollfd near{slave, POLLOUT, 0};
    return poll(&near, 1, 0) == 0;
}

void program_terminal::fill() {
    const int flags = fcntl(slave, F_GETFL);
    // A full terminal then refuses the write instead of blocking the test. The flag belongs to
    // this open of the slave; the program opened its own, so its writes are unaffected.
    fcntl(slave, F_SETFL, flags | O_NONBLOCK);
    const std::string nothing(4096, '\0');
    // The terminal moves what it holds into its reader's buffer in the
    // background, which makes room again a moment after it was full: full
    // is when a moment later it still takes nothing.
    for (std::size_t taken = 1; taken > 0;) {
        taken = 0;
        for (;;) {
            const ssize_t n = write(slave, nothing.data(), nothing.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            taken += static_cast<std::size_t>(n);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    fcntl(slave, F_SETFL, flags);
}

void program_terminal::stop_output() { tcflow(slave, TCOOFF); }

void program_terminal::restart_output() { tcflow(slave, TCOON); }

void program_terminal::type(const std::string& keys) {
    // The master may take only part of the keys, so the rest is offered again. Going through the
    // master, they pass the terminal's input handling, where Ctrl-Z can become a signal.
    for (std::size_t done = 0; done < keys.size();) {
        const ssize_t n = write(master, keys.data() + done, keys.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) std::abort();
        done += static_cast<std::size_t>(n);
    }
}

bool program_terminal::settings_as_at_start() const {
    termios now{};
    if (tcgetattr(slave, &now) != 0) return false;
    return now.c_iflag == at_start.c_iflag && now.c_oflag == at_start.c_oflag && now.c_cflag == at_start.c_cflag &&
           now.c_lflag == at_start.c_lflag && std::memcmp(now.c_cc, at_start.c_cc, sizeof now.c_cc) == 0;
}

bool program_terminal::wait_until_stopped(std::chrono::milliseconds within) const {
    const auto deadline = std::chrono::steady_clock::now() + within;
    const std::string stat = "/proc/" + std::to_string(program_pid) + "/stat";
    for (;;) {
        // The state follows the name, which ends at the last ')'.
        std::ifstream file(stat);
        const std::string line((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::size_t name_end = line.rfind(')');
        // In "4242 (nc) T 1" the last ')' is at 8 and the state at 10. If the process is gone the
        // line is empty, and the loop runs on to the deadline.
        if (name_end != std::string::npos && name_end + 2 < line.size() && line[name_end + 2] == 'T') return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::optional<int> program_terminal::wait_for_end(std::chrono::milliseconds within) {
    // waitpid gives up a child's status only once, so later calls answer from the stored one.
    if (status) return status;
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        int raw = 0;
        const pid_t done = waitpid(child, &raw, WNOHANG);
        if (done == child) {
            // A program killed by SIGKILL gives 128 + 9 = 137, also as a job: the shell then exits
            // with 137 itself.
            status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return status;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

}  // namespace test_support
