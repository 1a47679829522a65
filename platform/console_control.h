// Console control events: the close, logoff and shutdown of the console, and
// the interrupt and break keys; and the terminal's job control beside them.
//
// Stands in for SetConsoleCtrlHandler. On POSIX the events are signals:
// SIGHUP (the terminal went away) is the close event, SIGTERM the shutdown
// event, and so are SIGPWR (the power is failing: the system is going down)
// and SIGXCPU (the soft CPU-time limit, which the hard limit's kill would
// follow); SIGINT is the interrupt and SIGQUIT the break. They are taken off
// the threads and delivered to the installed handler on two threads of the
// layer's own: one for the interrupt and break, one for the close and
// shutdown, each handling its events one at a time. So a handler that waits
// for the program to come down after a close or shutdown never holds up an
// interrupt. An event the handler does not handle (returns false) gets the
// signal's default action, after the terminal restore hook has run.
//
// Install the handler before the process starts any thread: the signals are
// blocked in the calling thread, and threads started later inherit that.
// A process that may end before it installs the handler blocks them first
// (block_console_signals), so that they wait for it instead of taking their
// default action.
//
// A process about to end after a failure diverts the events: from then on
// each one only ends the pause of wait_for_console_event, so that no event
// turns that end into another; one that the handler took just before ends
// it too.
#pragma once

#include <cstdint>

namespace platform {

inline constexpr std::uint32_t ctrl_c_event = 0;
inline constexpr std::uint32_t ctrl_break_event = 1;
inline constexpr std::uint32_t ctrl_close_event = 2;
inline constexpr std::uint32_t ctrl_logoff_event = 5;
inline constexpr std::uint32_t ctrl_shutdown_event = 6;

using console_ctrl_handler_routine = bool (*)(std::uint32_t event);

// Blocks the events' signals in the calling thread: until a handler is
// installed they wait. Call before the process starts any thread.
void block_console_signals();

// add true installs the handler (one at a time; a second one replaces the
// first), add false removes it, after which the events get their default
// action. Returns false with the last error set when the event threads
// cannot start; the signals then stay blocked, and the process, which can
// no longer be told to end, should end.
bool set_console_ctrl_handler(console_ctrl_handler_routine handler, bool add);

// From the call on, an event neither reaches the handler nor takes its
// default action: it ends the wait of wait_for_console_event, or the next
// such wait if none is under way. An event that went to the handler before
// the call (a close or shutdown that the handler is still dealing with)
// counts as one that came after it. For a process that is about to end; any
// thread.
void divert_console_events();

// After divert_console_events: waits until an event arrives (or has arrived
// since the diversion) or `ms` pass. True when an event ended the wait.
// Without event threads it takes the blocked signals itself; a signal that
// is not blocked then keeps its own action.
bool wait_for_console_event(std::uint32_t ms);

// Writes to a connection or pipe whose reader has gone (SIGPIPE), and writes
// past the file-size limit (SIGXFSZ), fail with an error (EPIPE, EFBIG)
// instead of ending the process: each takes the path of any failed write.
void ignore_failed_write_signals();

// Ignores the signals that the process does not use and whose default action
// would end it without its closing lines: SIGUSR1, SIGUSR2, SIGALRM,
// SIGVTALRM, SIGPROF, SIGIO, SIGSTKFLT and the real-time signals the C
// library leaves to applications (SIGRTMIN to SIGRTMAX; those it keeps for
// itself, below SIGRTMIN, are left alone). A stray one, sent by mistake,
// changes nothing. Call before the process starts any thread, so that none
// of them finds it unprotected.
void ignore_unused_signals();

// The signals that say the process itself is broken or being debugged
// (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS) keep the
// action they had (the default, or a sanitizer's) where the system raises
// them for a fault or the process raises them itself (abort). Another
// process may send any of them (kill -SEGV, queued with any sender's
// process id written in, or as a file's owner signal, F_SETSIG), and then
// it only asks the program to end: it ends
// it as SIGTERM does, through the shutdown event.
// Call with SIGTERM blocked (block_console_signals), before the process
// starts any thread.
void end_on_sent_fault_signals();

// Run before a default action ends the process, so that a full-screen
// console is left usable. Null: none. It must not wait for anything that
// another thread may hold for long: the interrupt key ends the process
// whatever else runs.
void set_terminal_restore_hook(void (*hook)());

// Runs the terminal restore hook, if one is set: for any end of the process
// that does not close the console itself (a default action, a fatal failure).
void restore_terminal();

// Job control: the suspend key (SIGTSTP, Ctrl-Z) and the continue that
// follows (SIGCONT, fg) are taken off the threads as the events are, once a
// handler is installed. The suspend stops the process as its default action
// would; with `suspend` set, that runs instead and calls stop_process itself,
// so that a console can give the terminal back first. `resume` runs after
// every SIGCONT, whoever stopped the process. Null: none. They run on the
// thread of the interrupt and break keys.
void set_job_control_hooks(void (*suspend)(), void (*resume)());

// Stops the whole process as SIGTSTP's default action does and returns once
// it is continued.
void stop_process();

}  // namespace platform
