// Standard input, output and error of a process started with one of them
// closed (`>&-` in a service wrapper or a cron line).
//
// A closed descriptor among 0, 1 and 2 is the next one that open or socket
// hands out: a log or a connection would become standard output or error,
// and whatever is reported there would land in it. Call before anything
// opens a file or a socket, while only one thread runs.
#pragma once

namespace platform {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed. One that
// cannot be opened stays closed.
void open_closed_standard_descriptors() noexcept;

}  // namespace platform
