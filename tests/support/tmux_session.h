// A program running in a terminal: a detached tmux session of a given size
// on a tmux server of its own (its socket named for this test), whose screen
// a test reads and into which it types keys. The terminal type (TERM) is
// tmux-256color unless the test names another; the pane stays after the
// program ends, so its screen and exit status can still be read. The server
// is killed, and its socket removed, when the object goes.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace test_support {

class tmux_session {
public:
    // Starts `program` in `directory`: a program without arguments, or a
    // shell command line; throws when tmux cannot start it.
    tmux_session(const std::string& program, const std::string& directory, int rows, int cols,
                 const std::string& terminal = "tmux-256color");
    ~tmux_session();
    tmux_session(const tmux_session&) = delete;
    tmux_session& operator=(const tmux_session&) = delete;

    // The visible lines of the pane; with `rows`, the first `rows` of them
    // alone (cheaper in a large pane).
    std::vector<std::string> screen(int rows = 0) const;
    // Text of a screen line from `col` on, `length` characters (blanks past
    // the line's end).
    std::string text_at(const std::vector<std::string>& lines, int row, int col, int length) const;
    // Waits until `ready` holds for the screen; false after `timeout`.
    bool wait_for_screen(const std::function<bool(const std::vector<std::string>&)>& ready,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // tmux key names: "Down", "NPage", "C-c", ...
    void send_keys(const std::string& key) const;
    // The terminal's new size, as a user's resize of its window gives it.
    void resize(int rows, int cols) const;
    // A pane format variable, e.g. "alternate_on", "pane_dead".
    std::string pane_variable(const std::string& name) const;

private:
    std::string run(const std::vector<std::string>& arguments) const;

    std::string socket;
    std::string config;
};

}  // namespace test_support
