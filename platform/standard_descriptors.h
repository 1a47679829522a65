// Standard input, output and error of a process started with one of them
// closed (`>&-` in a service wrapper or a cron line), on a system that may
// lack /dev/null (a bare container's empty /dev) or hold something else
// under that name.
//
// A closed descriptor among 0, 1 and 2 is the next one that open or socket
// hands out: a log or a connection would become standard output or error,
// and whatever is reported there would land in it. Call
// open_closed_standard_descriptors before anything opens a file or a
// socket, while only one thread runs; the rest may be called from any
// thread afterwards.
#pragma once

namespace platform {

// Holds each of descriptors 0, 1 and 2 that is closed, with `null_device`
// where that is the system's null device (a folder, a plain file, a FIFO or
// another device by that name is none), and otherwise with a descriptor
// that is neither a file nor a socket: standard input then reads an end of
// file at once, and a write to standard output or error fails at once,
// with no signal. A descriptor that cannot be held at all (no descriptor
// left) stays closed. Never waits.
void open_closed_standard_descriptors(const char* null_device = "/dev/null") noexcept;

// Whether `descriptor` (0, 1 or 2) was closed when
// open_closed_standard_descriptors ran: its stream counts as /dev/null,
// whatever holds it, and what is meant for it is dropped unwritten, which is
// no failure.
bool closed_at_start(int descriptor) noexcept;

// A descriptor that holds a place in the process's table and nothing else
// ("/" opened as a path only: neither a file nor a socket, nothing to read
// or write), closed on exec; -1, with errno, when the table is full.
int open_placeholder() noexcept;

}  // namespace platform
