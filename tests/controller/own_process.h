// Cases of code that a process runs once (the command server starts once per
// process) need a process of their own. ctest gives every case one; when the
// binary runs several cases, such a case runs again alone in a child process
// of the same binary, and its outcome is reported in this one.
#pragma once

namespace controller_test {

// Called from the fixture's SetUp. True when the case has run in a child
// (its failures, with the child's output, are reported here): the fixture
// and the case then do nothing more in this process.
bool ran_in_own_process();

}  // namespace controller_test
