// The runtime's failure type: an error code and a message.
//
// Thrown by value, caught by reference. Wrappers of system calls build the
// message from the failing call's name and the system's description of the
// error (see system_failure below), which the message keeps as outside text
// (runtime/report_text.h).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "runtime/console_report.h"
#include "runtime/report_text.h"

class myException {
public:
    myException() = default;
    myException(std::int32_t code, report_text text) : code(code), message(std::move(text)) {}
    myException(const myException&) = default;
    myException& operator=(const myException&) = default;
    // A failure of a derived type may be held or destroyed as a myException.
    virtual ~myException() = default;

    // The three report lines, for the console (console_report.h): standard
    // output, or the console window while one is open. A caller that logs
    // the failure itself says so (report_logging::by_caller).
    virtual void report(report_logging logging = report_logging::by_console) const;

    std::int32_t code = 0;
    report_text message;
};

// getErrorText: reads the calling thread's last-error value first, appends
// ": " and its description to `message`, and stores the value in `code`.
void getErrorText(std::int32_t& code, report_text& message);

// The exception for a failed system call: `what_failed`, then ": " and the
// description of the thread's last error, whose value is the code.
myException system_failure(report_text what_failed);

// A refused memory request, told as the system tells its own failures:
// "operator new() failed: " and the description of the lack of memory.
myException out_of_memory_failure();

// The exception that the enclosing catch block is handling, as a myException:
// a myException as it is; a refused memory request as the system's lack of
// memory ("operator new() failed: " and its description); any other
// exception with code 0 and its text, as outside text. Call only inside a
// catch block. When memory is too short even for the copy, the code is kept
// without a message.
myException caught_failure() noexcept;
