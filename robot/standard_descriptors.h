// Standard input, output and error of a robot started with one of them
// closed (`>&-`).
//
// A closed descriptor among 0, 1 and 2 is the next one that socket hands
// out: the connection would become standard output, and the robot's lines
// would go to the program. Call first, while only one thread runs.
#pragma once

namespace robot {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed; one that
// cannot be opened stays closed.
void open_closed_standard_descriptors() noexcept;

}  // namespace robot
