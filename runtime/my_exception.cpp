#include "runtime/my_exception.h"

#include <exception>
#include <new>

#include "platform/errors.h"
#include "runtime/console_report.h"

void myException::report(report_logging logging) const {
    console_report("Error detect: \n\t\t==> error code: " + std::to_string(code) + "\n\t\t==> error message: " +
                       message + "\n",
                   logging);
}

void getErrorText(std::int32_t& code, std::string& message) {
    const std::uint32_t value = platform::last_error();
    // The system's text goes through a 256-character buffer; longer texts are cut.
    std::string text = ": " + platform::error_text(value);
    if (text.size() > 255) text.resize(255);
    message += text;
    code = static_cast<std::int32_t>(value);
}

myException system_failure(std::string what_failed) {
    std::int32_t code = 0;
    getErrorText(code, what_failed);
    return myException(code, std::move(what_failed));
}

myException out_of_memory_failure() {
    const auto code = static_cast<std::int32_t>(platform::err::not_enough_memory);
    return myException(code, "operator new() failed: " + platform::error_text(code));
}

myException caught_failure() noexcept {
    try {
        try {
            throw;
        } catch (const myException& failure) {
            return failure;
        } catch (const std::bad_alloc&) {
            return out_of_memory_failure();
        } catch (const std::exception& failure) {
            return myException(0, failure.what());
        } catch (...) {
            return myException(0, "unknown exception");
        }
    } catch (...) {
        return myException(static_cast<std::int32_t>(platform::err::not_enough_memory), std::string());
    }
}
