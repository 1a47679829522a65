/*
 * Turns system errors and caught C++ exceptions into one failure type, and prints such failures.
 * System failures pass through getErrorText, which extends the caller's message in place.
 */
#include "runtime/my_exception.h"

#include <exception>
#include <new>

#include "platform/errors.h"
#include "runtime/console_report.h"

void myException::report(report_logging logging) const {
    console_report("Error detect: \n\t\t==> error code: " + own(std::to_string(code)) + "\n\t\t==> error message: " +
                       message + "\n",
                   logging);
}

void getErrorText(std::int32_t& code, report_text& message) {
    const std::uint32_t value = platform::last_error();
    // ": " and the system's text go through a 256-character buffer; longer texts are cut.
    std::string text = platform::error_text(value);
    // Two characters for ": ", 253 of text and a terminator make 256; a 300-character description
    // loses its last 47.
    if (text.size() > 253) text.resize(253);
    message += ": " + outside(text);
    code = static_cast<std::int32_t>(value);
}

myException system_failure(report_text what_failed) {
    std::int32_t code = 0;
    getErrorText(code, what_failed);
    return myException(code, std::move(what_failed));
}

myException out_of_memory_failure() {
    const auto code = static_cast<std::int32_t>(platform::err::not_enough_memory);
    return myException(code, "operator new() failed: " + outside(platform::error_text(code)));
}

myException caught_failure() noexcept {
    try {
        try {
            // Rethrows the exception being handled so that its type picks a handler; with none in
            // flight, this ends the process.
            throw;
        } catch (const myException& failure) {
            return failure;
        } catch (const std::bad_alloc&) {
            // Must precede the std::exception handler, which would also match std::bad_alloc.
            return out_of_memory_failure();
        } catch (const std::exception& failure) {
            return myException(0, outside(failure.what()));
        } catch (...) {
            return myException(0, "unknown exception");
        }
    } catch (...) {
        // Reached when building a result above throws; the empty message avoids copying text
        // again.
        return myException(static_cast<std::int32_t>(platform::err::not_enough_memory), report_text());
    }
}
