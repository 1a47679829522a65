// The console's terminal, kept outside the program as a peer is.
//
// Curses writes what it draws to a pipe of the relay's and reads its keys
// from another; the relay's thread moves the bytes between those pipes and
// the terminal on standard output and input, through descriptions of its
// own that never wait (terminal_output.h). So nothing the terminal does, or
// fails to do, holds a drawing, and with it a step, a connection or a way
// out: a terminal that takes output slowly or not at all delays only what
// it shows.
//
// Curses' output is taken in frames, each what one drawing wrote (the caller
// ends each with end_terminal_frame). A frame goes to the terminal whole or
// not at all, so that the terminal never gets half an escape sequence and
// then another's. While the terminal keeps up, every frame goes in turn.
// Once it falls behind (a frame comes while the first one waiting has
// waited a moment, or too much waits), the frames after the one under way
// are skipped; when that one is through, the relay asks for a whole
// drawing (take_whole_drawing_due), the first frame it takes again.
//
// Keys go to curses as the terminal sends them, each escape sequence that a
// key makes (ESC [ ... and the like) in one piece, so that curses never has
// to wait for the rest of one: a piece that stays unfinished is passed on
// as it is after a moment.
//
// The terminal's settings are the relay's too: curses' pipes have none, so
// the console's (no echo, keys one at a time, no output flow control or
// line-end translation) are set and the shell's given back here, at once,
// never after waiting for output to drain.
//
// One relay at a time, for the process's terminal. start_terminal_relay,
// stop_terminal_relay, the settings and end_terminal_frame are called by the
// console's owner under its curses lock; take_whole_drawing_due and
// terminal_relay_running from any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

// Starts relaying between the terminal on standard input and output and two
// new pipes, whose curses ends are returned (the caller closes them once
// curses has let go of them; the relay keeps the other ends). Notes the
// terminal's settings, to give them back. False, with errno, when a pipe,
// a description of the terminal or the thread cannot be had; nothing is
// then left open.
bool start_terminal_relay(std::uint32_t stack_size, int& curses_output, int& curses_input);

// Ends the relay's thread and closes its ends. What the terminal has not
// taken is dropped.
void stop_terminal_relay();

bool terminal_relay_running();

enum class terminal_frame {
    drawing,    // what curses wrote since the last frame ended: sent, or skipped while behind
    whole,      // a drawing of the whole screen: sent, and the first after a skip
    discarded,  // dropped unsent
};

// Ends the frame that curses wrote since the last one ended. Without a
// relay, nothing.
void end_terminal_frame(terminal_frame kind = terminal_frame::drawing);

// True once after frames were skipped and the terminal has taken the rest:
// the caller draws the screen whole and ends that frame as `whole`.
bool take_whole_drawing_due();

// Asks for a whole drawing as after a skip (take_whole_drawing_due): the
// terminal may show something else now (a stop let the shell write on it).
void ask_for_whole_drawing();

// Waits at most `ms` until the terminal has taken every frame sent (or has
// gone: a hung-up terminal takes nothing more). True when it has.
bool drain_terminal_relay(std::uint32_t ms);

// The console's settings on the terminal (no echo, keys one at a time,
// output neither stopped by Ctrl-S nor translated), set at once; and the
// terminal's own, as start_terminal_relay found them, given back at once.
// False when the system refused (no terminal any more, say).
bool set_console_terminal_settings();
bool restore_terminal_settings();

// Drops what the terminal's driver holds that its reader has not taken yet
// (a stopped or stalled terminal's queue), so that no half frame shows when
// it takes output again.
void drop_unread_terminal_output();

// Moments that make up the relay's rules; tests shorten them.
struct terminal_relay_timing {
    // How long the first frame waiting may wait for the terminal before the
    // frames after it are skipped.
    std::uint32_t behind_ms = 250;
    // The most bytes that may wait for the terminal before it skips.
    std::size_t most_waiting = std::size_t{4} << 20;
    // How long an unfinished escape sequence of the terminal's keys waits
    // for its rest before it goes to curses as it is.
    std::uint32_t escape_wait_ms = 100;
};
extern terminal_relay_timing g_terminal_relay_timing;

}  // namespace platform
