// The end of the process after a failure the server cannot go on from:
// socket creation, socket options, bind, listen, WinSock start and stop, and
// whatever a start cannot get or a thread lets escape (see program/main.cpp).
#pragma once

#include <cstdint>

#include "runtime/my_exception.h"

// Gives the terminal back from a console window that may be shown, reports
// the failure on standard output, pauses (10 seconds) so that the
// report can be read, and exits with status 1 through the normal process
// exit, which runs the static objects' destructors. Callable from any thread.
[[noreturn]] void fatal_failure(const myException& failure);

// Tests only: the pause before the exit, in milliseconds.
void set_fatal_failure_pause_ms(std::uint32_t ms);
