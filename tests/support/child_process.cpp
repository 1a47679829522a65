/*
 * Starts programs as children for tests, collects their output and waits for them with a time
 * limit. The constructor prepares arguments, environment, pipe and limits, then forks; a reader
 * thread moves the pipe's bytes into a string shared under a mutex, which the wait_for_output
 * calls watch. Waiting reaps the child first, then joins the reader, so the result holds the whole
 * output. A separate function runs a job in a forked copy of the test itself and brings its answer
 * back through a pipe.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <utility>

namespace test_support {

child_process::child_process(const std::string& program, const std::vector<std::string>& arguments,
                             const std::string& working_directory, const child_options& options) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> variables = options.environment;
    for (char** inherited = environ; *inherited != nullptr; ++inherited) {
        const std::string variable = *inherited;
        // The name keeps its "=", so an option "HOMEPAGE=x" does not displace an inherited
        // "HOME=/root".
        const std::string name = variable.substr(0, variable.find('=') + 1);
        const auto set = [&](const std::string& v) { return v.starts_with(name); };
        if (std::none_of(options.environment.begin(), options.environment.end(), set)) variables.push_back(variable);
    }
    std::vector<char*> envp;
    // Pointers are taken only once the list has stopped growing, as a reallocation would move the
    // strings.
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);

    int out[2] = {-1, -1};
    const bool collect = options.standard_output < 0;
    // Close-on-exec keeps other children from holding the write end open, which would delay the
    // end of the output; dup2 clears the flag on the child's copy.
    if (collect && ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const int child_output = collect ? out[1] : options.standard_output;
    // Made before the fork: the child only applies them.
    struct limit {
        decltype(RLIMIT_AS) resource;
        rlimit value;
    };
    std::vector<limit> limits;
    for (const auto& [resource, bytes] : {std::pair{RLIMIT_FSIZE, options.file_size_limit},
                                          std::pair{RLIMIT_AS, options.address_space_limit},
                                          std::pair{RLIMIT_NOFILE, options.descriptor_limit}}) {
        // Soft and hard limits are equal, so an unprivileged child cannot raise its own.
        if (bytes) limits.push_back({resource, rlimit{*bytes, *bytes}});
    }
    const std::optional<bare_dev> dev =
        options.without_dev_null ? std::optional<bare_dev>(*options.without_dev_null) : std::nullopt;
    child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        // Only async-signal-safe calls until exec: the parent may have threads.
        ::dup2(child_output, STDOUT_FILENO);
        if (options.standard_error_too) ::dup2(child_output, STDERR_FILENO);
        if (collect) {
            ::close(out[0]);
            ::close(out[1]);
        }
        // An ignored signal stays ignored across exec.
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGXFSZ, SIG_DFL);
        for (const limit& l : limits) {
            if (::setrlimit(l.resource, &l.value) != 0) ::_exit(125);
        }
        // Each step that fails before the program runs has its own status: 124 here, 125 for a
        // limit, 126 for the folder and 127 for the exec.
        if (dev && !dev->enter()) ::_exit(124);
        for (const int descriptor : options.closed_descriptors) ::close(descriptor);
        if (::chdir(working_directory.c_str()) != 0) ::_exit(126);
        ::execve(program.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    // Output sent to a caller's descriptor is not collected: there is no reader, and the result's
    // output stays empty.
    if (!collect) return;
    ::close(out[1]);
    output_fd = out[0];
    reader = std::thread([this] {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(output_fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard<std::mutex> lock(output_mutex);
            // End of file and a read error both end the output, so waiters are released either
            // way.
            if (n <= 0) {
                output_ended = true;
                break;
            }
            output.append(buffer, static_cast<std::size_t>(n));
            output_grew.notify_all();
        }
        output_grew.notify_all();
    });
}

child_process::~child_process() {
    // A zero timeout kills a child that still runs. The reader must be joined as well, since
    // destroying a joinable thread ends the process.
    if (!reaped) wait(std::chrono::milliseconds(0));
}

void child_process::send_signal(int signal) {
    // Once reaped, the process id may belong to another process.
    if (!reaped) ::kill(child, signal);
}

std::string child_process::wait_for_output(const std::function<bool(const std::string&)>& done,
                                           std::chrono::milliseconds within) {
    std::unique_lock<std::mutex> lock(output_mutex);
    // The condition runs with the mutex held, on the whole output so far.
    output_grew.wait_for(lock, within, [&] { return output_ended || done(output); });
    return output;
}

bool child_process::wait_for_output(const std::string& text, std::chrono::milliseconds timeout) {
    const auto holds = [&](const std::string& output) { return output.find(text) != std::string::npos; };
    // Searched again, because the wait also returns on timeout or at the end of the output.
    return holds(wait_for_output(holds, timeout));
}

child_result child_process::wait(std::chrono::milliseconds timeout) {
    child_result result;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child) break;
        if (done < 0 && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= deadline) {
            result.timed_out = true;
            ::kill(child, SIGKILL);
            // SIGKILL cannot be caught or ignored, so this wait needs no limit.
            while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reaped = true;
    // The child is gone; its output ends once every copy of the pipe is closed.
    if (reader.joinable()) reader.join();
    // Closed only after the join, as the reader was still using it.
    if (output_fd >= 0) ::close(output_fd);
    if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
    std::lock_guard<std::mutex> lock(output_mutex);
    result.output = output;
    return result;
}

child_result run_child(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& working_directory) {
    child_process process(program, arguments, working_directory);
    return process.wait();
}

// An empty answer means success. A job returning "wrong" exits with 1 and "wrong" is returned; an
// empty one exits with 0. Changes the job makes to memory stay in the child.
std::string answer_from_child(const std::function<std::string()>& job) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return "child: no pipe";
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        std::string answer;
        try {
            answer = job();
        } catch (...) {
            answer = "child: an exception";
        }
        // A pipe may take only part of a long answer at a time.
        for (std::size_t done = 0; done < answer.size();) {
            const ssize_t n = ::write(ends[1], answer.data() + done, answer.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
        ::_exit(answer.empty() ? 0 : 1);
    }
    ::close(ends[1]);
    if (pid < 0) {
        ::close(ends[0]);
        return "child: no fork";
    }
    std::string answer;
    char buffer[4096];
    // Read to the end before waiting: a child whose answer overfills the pipe blocks until it is
    // read, and would never exit.
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno != EINTR) break;
        if (n > 0) answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A crash is reported even if part of an answer arrived, and that part is kept.
    if (WIFSIGNALED(status)) return "child: ended by signal " + std::to_string(WTERMSIG(status)) + "; " + answer;
    if (!WIFEXITED(status) || (WEXITSTATUS(status) != 0 && answer.empty())) return "child: ended with no answer";
    return answer;
}

}  // namespace test_support
