/*
 * Drives tmux through child processes: the constructor starts a detached session, and the other
 * methods send further commands to the same server through run(). The socket name passed with -L
 * ties these commands together. Keys and resizes do not wait for the program to redraw, so a test
 * follows them with wait_for_screen(), which polls screen().
 */
#include "tests/support/tmux_session.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/child_process.h"

namespace test_support {
namespace {

constexpr const char* k_tmux = "/usr/bin/tmux";
// Together with the process id this keeps socket names apart: process 412 gets kv_test_412_0, then
// kv_test_412_1.
std::atomic<int> g_sessions{0};

}  // namespace

tmux_session::tmux_session(const std::string& program, const std::string& directory, int rows, int cols,
                           const std::string& terminal)
    : socket("kv_test_" + std::to_string(getpid()) + "_" + std::to_string(g_sessions++)),
      config(directory + "/" + socket + ".conf") {
    // The temporary stream closes at the end of this statement, so the file is complete before
    // tmux reads it.
    std::ofstream(config) << "set -g default-terminal " << terminal << "\n"
                          << "set -g remain-on-exit on\n"
                          << "set -g status off\n";
    const child_result started =
        run_child(k_tmux, {"-L", socket, "-f", config, "new-session", "-d", "-x", std::to_string(cols), "-y",
                           std::to_string(rows), "-c", directory, program},
                  directory);
    if (started.exit_status != 0) throw std::runtime_error("tmux could not start " + program);
}

tmux_session::~tmux_session() {
    // A killed server leaves its socket behind.
    std::string path = pane_variable("socket_path");
    // The socket path is queried before this, since only a running server can answer.
    run({"kill-server"});
    if (!path.empty()) unlink(path.c_str());
}

std::string tmux_session::run(const std::vector<std::string>& arguments) const {
    std::vector<std::string> all = {"-L", socket};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return run_child(k_tmux, all, "/").output;
}

std::vector<std::string> tmux_session::screen(int rows) const {
    std::vector<std::string> arguments = {"capture-pane", "-p"};
    // -E names the last line, inclusive and counted from 0: 5 rows give "-E 4".
    if (rows > 0) arguments.insert(arguments.end(), {"-E", std::to_string(rows - 1)});
    std::istringstream text(run(arguments));
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

std::string tmux_session::text_at(const std::vector<std::string>& lines, int row, int col, int length) const {
    std::string line = row >= 0 && row < static_cast<int>(lines.size()) ? lines[static_cast<std::size_t>(row)] : "";
    // Pads or cuts to the end column: col 3 and length 4 make 7 bytes, of which substr keeps the
    // last 4. Neither may be negative, and columns count bytes, not characters.
    line.resize(static_cast<std::size_t>(col + length), ' ');
    return line.substr(static_cast<std::size_t>(col));
}

bool tmux_session::wait_for_screen(const std::function<bool(const std::vector<std::string>&)>& ready,
                                   std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (ready(screen())) return true;
        // Tested after the screen, so even a zero timeout gets one look.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void tmux_session::send_keys(const std::string& key) const { run({"send-keys", key}); }

void tmux_session::resize(int rows, int cols) const {
    run({"resize-window", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

std::string tmux_session::pane_variable(const std::string& name) const {
    std::string value = run({"display-message", "-p", "#{" + name + "}"});
    while (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

}  // namespace test_support
