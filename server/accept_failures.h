// How the accept thread tells of accepts that fail. The first failure of a
// run with one error code is reported on the console and logged in
// "server.log"; the rest of the run is only counted, and its end is logged
// with the count once an accept works again or fails with another code.
// While descriptors are exhausted, a connection waiting to be accepted is
// taken with a spare descriptor and closed at once, and logged: its peer
// sees the close instead of waiting until descriptors come free. While no
// client is connected, though, no client's end will free one: the spare is
// then given up for the waiting connection, and taken again at an accept
// that leaves a descriptor free.
//
// Accept thread only. The caller may hold g_accept_work and nothing after
// "coutSemaphore" in the lock order: the log lines are written under it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sockets.h"
#include "runtime/my_exception.h"
#include "runtime/my_semaphore.h"

class accept_failures {
public:
    // `listening`: the socket whose accepts fail; it outlives this object.
    accept_failures(mySemaphore& cout_lock, platform::socket_handle listening);

    // A failed accept; `clients_connected`: whether any client's connection
    // is open. True when the accept may be tried again at once (a waiting
    // connection was refused, or the spare given up for it).
    bool failed(const myException& failure, bool clients_connected);
    // An accept that worked.
    void accepted();

private:
    void log_line(const report_text& text);
    void end_run(const std::string& how);

    mySemaphore& cout_lock;
    platform::socket_handle listening;
    platform::spare_descriptor spare;
    std::optional<std::int32_t> run_code;  // the run under way
    std::uint64_t run_failures = 0;
    std::uint64_t run_refused = 0;
};
