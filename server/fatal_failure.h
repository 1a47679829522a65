// The end of the process after a failure the server cannot go on from:
// socket creation, socket options, bind, listen, WinSock start and stop, and
// whatever a start cannot get or a thread lets escape (see program/main.cpp).
#pragma once

#include <cstdint>

#include "runtime/my_exception.h"

// Gives the terminal back from a console window that may be shown, reports
// the failure on standard output, pauses (10 seconds) so that the report can
// be read, and exits with status 1 through the normal process exit, which
// runs the static objects' destructors. From its start on, a console event
// (a close, shutdown, interrupt or break signal) only cuts the pause short:
// the status stays 1. A close or shutdown taken a moment before, whose
// shutdown is still under way, has asked for the end already: there is no
// pause. Callable from any thread; a second failure meanwhile waits for the
// first one's end.
[[noreturn]] void fatal_failure(const myException& failure);

// For main's return: returns once main may end the process with its own
// status, and never while a fatal failure is ending it (that one's status
// is the process's). A fatal failure that comes later still ends the process
// with status 1, without the normal exit's clean-up.
void claim_normal_end();

// Tests only: the pause before the exit, in milliseconds.
void set_fatal_failure_pause_ms(std::uint32_t ms);
