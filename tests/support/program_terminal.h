// The whole program in a pseudo terminal that the test holds: the terminal
// is the program's controlling terminal and its standard input, output and
// error. The test reads the terminal's far end as a terminal emulator would,
// or reads it slowly, or stops reading; stops and restarts the terminal's
// output as another process's tcflow (or a text console's Scroll Lock)
// would; types keys; and waits for the program's end. Run as a shell's job,
// Ctrl-Z stops it and SIGCONT brings it back, as fg does.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

class program_terminal {
public:
    // Starts `program` in `directory` on a new terminal of rows x cols whose
    // type is `term`, with `environment` ("NAME=value") over what this
    // process has. `as_a_job`: run as a shell with job control runs it, in
    // a process group of its own in the terminal's foreground, whose parent
    // (the stand-in shell, in the session beside it) passes its status on;
    // otherwise it leads the terminal's session itself, where the system
    // stops nothing for Ctrl-Z.
    program_terminal(const std::string& program, const std::string& directory, std::uint16_t rows,
                     std::uint16_t cols, const std::string& term = "tmux-256color",
                     const std::vector<std::string>& environment = {}, bool as_a_job = false);
    // Kills a program that still runs.
    ~program_terminal();
    program_terminal(const program_terminal&) = delete;
    program_terminal& operator=(const program_terminal&) = delete;

    pid_t pid() const { return program_pid; }

    // Everything read from the terminal so far, and its length.
    std::string output() const;
    std::size_t output_size() const;
    // Waits until what was read from `from` on holds `text`; false after `within`.
    bool wait_for_output(const std::string& text, std::size_t from = 0,
                         std::chrono::milliseconds within = std::chrono::seconds(10)) const;

    // How the far end is read: all there is at once, `bytes_per_second` at
    // most (a slow line), or not at all until read again (stop_reading
    // returns once the reader has stopped).
    void read_all();
    void read_slowly(std::size_t bytes_per_second);
    void stop_reading();

    // Whether the terminal takes no more output now: it holds all it can, or
    // its output is stopped.
    bool full() const;

    // Fills what the terminal holds for its reader with NUL bytes of the
    // test's own, as a long stretch of output unread would: the next of the
    // program's output finds no room. For a reader that stops or reads
    // slowly; a terminal emulator shows nothing for them.
    void fill();

    // The terminal's output stopped and restarted from outside (tcflow).
    void stop_output();
    void restart_output();

    // Keys typed on the terminal, as its user would.
    void type(const std::string& keys);
    // Whether the terminal's settings are those it had before the program
    // started.
    bool settings_as_at_start() const;
    // Whether the program is stopped (job control) within `within`.
    bool wait_until_stopped(std::chrono::milliseconds within) const;

    // The program's status (128 + the signal when one ended it) once it has
    // ended, or nothing after `within`.
    std::optional<int> wait_for_end(std::chrono::milliseconds within);

private:
    void read_far_end();

    pid_t child = -1;        // the program, or the stand-in shell that runs it
    pid_t program_pid = -1;
    termios at_start{};
    int master = -1;
    int slave = -1;  // the test's own descriptor of the terminal, for tcflow
    std::optional<int> status;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::string received;                // guarded by mutex
    std::size_t rate = 0;                // 0: all at once; guarded by mutex
    bool reading = true;                 // guarded by mutex
    bool parked = false;                 // the reader reads nothing until told; guarded by mutex
    bool closing = false;                // guarded by mutex
    std::thread reader;
};

}  // namespace test_support
