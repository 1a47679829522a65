// Standard input, output and error of a robot started with one of them
// closed (`>&-`), on a system that may lack /dev/null (a bare container's
// empty /dev) or hold something else under that name.
//
// A closed descriptor among 0, 1 and 2 is the next one that socket hands
// out: the connection would become standard output, and the robot's lines
// would go to the program. Call open_closed_standard_descriptors first,
// while only one thread runs.
#pragma once

namespace robot {

// Holds each of descriptors 0, 1 and 2 that is closed, with `null_device`
// where that is the system's null device (a folder, a plain file, a FIFO or
// another device by that name is none), and otherwise with a descriptor
// that is neither a file nor a socket: standard input then reads an end of
// file, and a write to standard output or error fails at once, with no
// signal. A descriptor that cannot be held at all stays closed. Never
// waits.
void open_closed_standard_descriptors(const char* null_device = "/dev/null") noexcept;

// Whether `descriptor` (0, 1 or 2) was closed when
// open_closed_standard_descriptors ran: its stream counts as /dev/null,
// whatever holds it (robot/output.h).
bool closed_at_start(int descriptor) noexcept;

}  // namespace robot
