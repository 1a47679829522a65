// One conversation of kelvarom_robot with the program over a connected
// socket: steps served as the simulator serves them, clicks spread over
// them, operator commands, the end of the conversation, and what the
// summary says of it all.
//
// Every wait for the program is bounded: silence is told on standard error
// after waits::notice and given up after waits::give_up; after a Ctrl-C
// (`interrupts` above 0) a wait ends as soon as the program has been silent
// for waits::after_interrupt, and after a second one at once.
//
// One thread; `interrupts` may be raised at any time (by a signal handler).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "robot/clicks.h"
#include "robot/connection.h"
#include "robot/output.h"
#include "robot/scene.h"
#include "robot/words.h"

namespace robot {

struct waits {
    // The program's silence in the middle of a step or command: told after
    // `notice`, given up after `give_up`.
    std::chrono::milliseconds notice{5000};
    std::chrono::milliseconds give_up{60000};
    // For the program to close the connection after the exit button or
    // the end of the conversation.
    std::chrono::milliseconds closing{15000};
    // The silence that ends a wait once Ctrl-C has been pressed.
    std::chrono::milliseconds after_interrupt{1000};
};

class conversation {
public:
    conversation(int fd, const waits& limits, const std::atomic<int>& interrupts, output& out, std::ostream& err);
    ~conversation();
    conversation(const conversation&) = delete;
    conversation& operator=(const conversation&) = delete;

    // Each returns false when the conversation cannot go on; `failure` then
    // says why.
    bool step();
    bool command(std::uint32_t code, const std::string& word);
    // Steps until every click has been down for a step and up for the next.
    bool finish_clicks();
    // Drops the clicks not yet begun and releases one still down.
    bool release_clicks();
    bool end_conversation();
    bool wait_for_exit();
    void leave_open();

    void click(button which) { clicks.push_back(which); }
    bool exit_clicked() const { return exit_down; }
    std::uint64_t steps_run() const { return steps; }
    // A line of the output could not be written.
    bool output_failed() const { return out.failed(); }
    // The clicks that were not done, or not known to be: "save, load".
    std::string clicks_not_done() const;
    // Writes the summary; `how_it_ended` is its last line's.
    void print_summary(const std::string& how_it_ended);

    std::string failure;

private:
    // The program's next frame, waiting as the header says; without one,
    // `failure` says why (a wait given up is `failed`).
    frame_reader::result receive(frame& f, const std::string& during, bool closing);
    // Serves frames until one of type `last` has come, answering the data
    // requests; `during` names what runs, for a failure.
    bool serve_until(std::uint32_t last, const std::string& during);
    void note_request(const frame& f);
    bool send(std::uint32_t cmd_id, const bytes& payload, const std::string& during);
    bool lost(frame_reader::result result, const std::string& during);
    bool wait_for_close(const std::string& after);

    int fd;
    frame_reader reader;
    waits limits;
    const std::atomic<int>& interrupts;
    output& out;
    std::ostream& err;
    std::chrono::steady_clock::time_point quiet_since;
    scene world;
    std::deque<button> clicks;
    bool button_down = false;
    // Whether the last step ran its working part: no display state held.
    // Unknown before the first step, whose buttons are all up.
    bool at_work = false;
    std::uint64_t last_click_step = 0;
    int flags_raised = 0;
    int buttons_read = 0;
    bool exit_down = false;
    std::uint64_t steps = 0;
    std::chrono::steady_clock::duration step_time{};
    double wheels[4] = {0.0, 0.0, 0.0, 0.0};
    std::string last_text;
    // Each step's last text, the action the program drove: how many steps
    // ended with it, in the order they first came.
    std::vector<std::pair<std::string, std::uint64_t>> actions;
    std::vector<click_record> clicked;
    // The click whose next step is still to come.
    std::optional<std::size_t> click_awaiting_next_step;
    std::vector<std::string> commands;
};

}  // namespace robot
