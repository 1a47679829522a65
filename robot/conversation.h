// One conversation of kelvarom_robot with the program over a connected
// socket: steps served as the simulator serves them, clicks spread over
// them, operator commands, the end of the conversation, and what the
// summary says of it all.
//
// Every read and write of the socket goes through one bounded wait
// (ready_wait.h). A step or a command that the program does not finish (it
// is silent, stops reading, or talks on), and a close that does not come
// after the end of the conversation or the exit button, is told on standard
// error after waits::notice and given up after waits::give_up (or
// waits::closing). After a Ctrl-C (`stop`) a wait ends once the program has
// been idle (sent and taken nothing) for waits::after_interrupt since the
// Ctrl-C or its last byte, the rest of the conversation is given up
// waits::interrupt_most after it, and after a second Ctrl-C a wait ends at
// once. Each notice names the bounds that will end its wait, counted from
// moments that stay true when it is read.
//
// The effects of the words land in their order. The program keeps one
// operator command and runs it in its next working step, a later one
// replacing it, and a display state holds it: so a click goes down only
// once the command before has run, and a command goes out only once the
// one before has run and the click before has been shown (a working step
// again). A command counts as sent once a working step has run it, and a
// command or a click as not run or not done only where the same controller
// is sure to have served the steps that tell (clicks.h): the first command
// of a connection goes out after a step, whose number the next steps' must
// follow. A forced command goes out only once the program's next step is
// past those that only wait (commands.h), and counts as sent once such a
// step has run it.
//
// One thread; `stop`'s count may be raised at any time (by a signal
// handler).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "robot/clicks.h"
#include "robot/commands.h"
#include "robot/connection.h"
#include "robot/interruption.h"
#include "robot/output.h"
#include "robot/scene.h"
#include "robot/words.h"

namespace robot {

struct waits {
    // A step or command not finished: told after `notice`, given up after
    // `give_up`. Also the bounds of the connect.
    std::chrono::milliseconds notice{5000};
    std::chrono::milliseconds give_up{60000};
    // For the program to close the connection after the exit button or
    // the end of the conversation; told after `notice`.
    std::chrono::milliseconds closing{15000};
    // After a Ctrl-C: the idleness that ends a wait, and the most the rest
    // of the conversation may take.
    std::chrono::milliseconds after_interrupt{1000};
    std::chrono::milliseconds interrupt_most{5000};
};

class conversation {
public:
    conversation(int fd, const waits& limits, interruption& stop, output& out, output& err);
    ~conversation();
    conversation(const conversation&) = delete;
    conversation& operator=(const conversation&) = delete;

    // Each returns false when the conversation cannot go on; `failure` then
    // says why. After a Ctrl-C no click begins.
    bool step();
    // Sends operator command `code`; the word names it in the summary.
    // The caller settles the words before first.
    bool command(std::uint32_t code, const std::string& word);
    // Steps until the program has run the operator command sent last (at
    // most 50 steps), or until a Ctrl-C.
    bool settle_command();
    // Before operator command `code`: steps once if no step has run yet,
    // as the step number that tells the controller that ran a command from
    // a new one comes from the step before it. Before a forced command,
    // steps on until the program's next step is numbered first_main_step
    // or more (commands.h), at most most_waiting_steps, or until a Ctrl-C
    // or a failed output.
    bool step_before_command(std::uint32_t code);
    // Steps until every click has been down for a step and up for the next,
    // or, after a Ctrl-C, until no button is down. A click waits for the
    // command before to settle, and for the click before to be shown.
    bool finish_clicks();
    // Steps until the program has shown the last click: a step runs its
    // working part again (at most 50 steps after the click), or until a
    // Ctrl-C.
    bool show_last_click();
    // Drops the clicks not yet begun and releases one still down.
    bool release_clicks();
    bool end_conversation();
    bool wait_for_exit();
    void leave_open();

    void click(button which) { clicks.push_back(which); }
    bool exit_clicked() const { return exit_down; }
    bool button_still_down() const { return button_down; }
    std::uint64_t steps_run() const { return steps; }
    // The program's number for the last step run ("--> step nr: N"), or
    // the one expected where it showed none.
    std::int32_t last_step() const { return last_step_number; }
    // How many of the clicks asked for went down: those words were run.
    std::size_t clicks_begun() const { return clicked.size(); }
    // How far each operator command got, in the order of the words; the
    // commands not begun are not listed.
    using command_progress = command_log::progress;
    std::vector<command_progress> commands_progress() const;
    // Whether the program acknowledged the end of the conversation.
    bool end_acknowledged() const { return end_taken; }
    // A line of the output could not be written.
    bool output_failed() const { return out.failed(); }
    // The clicks that were not done, and those not known to be done:
    // "save, load".
    std::string clicks_not_done() const;
    std::string clicks_not_known() const;
    // The commands the program was not seen to run: "5, left (7)"; the
    // forced ones that it ran without effect.
    std::string commands_not_known() const;
    std::string commands_not_done() const;
    // Writes the summary; `words_not_run` ("save, exit") has a line of its
    // own unless empty, and `how_it_ended` is the last line's.
    void print_summary(const std::string& words_not_run, const std::string& how_it_ended);

    std::string failure;

private:
    using clock = std::chrono::steady_clock;

    // What runs: a step, a command, or a wait for the program to close the
    // connection after the end of the conversation or the exit button.
    struct exchange {
        std::string during;  // "step", "operator command 5", "the exit button's step"
        // A step: the number the program is expected to show for it.
        std::optional<std::int32_t> step_number{};
        clock::time_point began;
        bool closing = false;
        bool told = false;   // its notice has been written
        bool heard = false;  // the program has sent something since it began
        bool finished = false;
    };

    void begin(std::string during, bool closing);
    // The exchange under way or last, as the robot's lines name it: a step
    // by the program's number ("step 2"), as the program's texts and its
    // console show it.
    std::string exchange_name() const;
    // The first Ctrl-C's notice, made when it is seen.
    std::string interrupt_notice() const;
    // The bound that ends the exchange under way by itself: 60 s after it
    // began (15 s after the end of the conversation).
    std::chrono::milliseconds own_bound() const;
    // The bounds that will end the exchange under way, for its notice:
    // "giving up 60 s after it began (Ctrl-C gives up ...)".
    std::string bounds_of_the_wait() const;
    // After a Ctrl-C, the bound that comes first: "5 s after the Ctrl-C",
    // "60 s after step 3 began".
    std::string bound_after_interrupt() const;
    // Waits until the socket is ready for `events`; false, with `failure`
    // set, when the wait was given up.
    bool await(short events);
    // The bounds of the exchange under way, for the wait's next slice.
    std::optional<std::chrono::milliseconds> verdict(short events);
    // The program's next frame; without one, `failure` says why.
    frame_reader::result receive(frame& f);
    // Serves frames until a step_done has come, answering the data
    // requests.
    bool serve_until_done();
    void note_request(const frame& f);
    // Sends a frame; the moment before it went out is `last_sent`.
    bool send(std::uint32_t cmd_id, const bytes& payload);
    bool lost(frame_reader::result result);
    bool wait_for_close();

    int fd;
    frame_reader reader;
    waits limits;
    interruption& stop;
    output& out;
    output& err;
    exchange now_on;
    // The last byte that went either way, or the exchange's start.
    clock::time_point last_progress;
    // Just before the robot's last frame went out.
    clock::time_point last_sent;
    // The earliest the program can have ended the last exchange: a step's
    // pause after the robot's last reply, or a command once sent. Nothing
    // before the first.
    std::optional<clock::time_point> program_done_by;
    bool end_went_out = false;
    bool end_taken = false;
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
    std::int32_t last_step_number = 0;
    std::chrono::steady_clock::duration step_time{};
    double wheels[4] = {0.0, 0.0, 0.0, 0.0};
    std::string last_text;
    // The step number the program showed in the step under way ("--> step
    // nr: N"), and in the one before: one more each step, unless a new
    // controller counts afresh.
    std::optional<std::int32_t> number_shown;
    std::optional<std::int32_t> number_shown_before;
    // When the first frame of the exchange under way came.
    std::optional<clock::time_point> first_heard;
    // Each step's last text, the action the program drove: how many steps
    // ended with it, in the order they first came.
    std::vector<std::pair<std::string, std::uint64_t>> actions;
    // Steps that ended with a text beyond those named.
    std::uint64_t other_actions = 0;
    std::vector<click_record> clicked;
    // The click whose next step is still to come.
    std::optional<std::size_t> click_awaiting_next_step;
    command_log commands;
};

}  // namespace robot
