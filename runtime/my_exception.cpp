#include "runtime/my_exception.h"

#include <exception>
#include <new>

#include "platform/errors.h"
#include "runtime/console_report.h"

void myException::report() const {
    console_report("Error detect: \n\t\t==> error code: " + std::to_string(code) + "\n\t\t==> error message: " +
                   message + "\n");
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

myException caught_failure() noexcept {
    const auto out_of_memory = static_cast<std::int32_t>(platform::err::not_enough_memory);
    try {
        try {
            throw;
        } catch (const myException& failure) {
            return failure;
        } catch (const std::bad_alloc&) {
            return myException(out_of_memory, "operator new() failed: " + platform::error_text(out_of_memory));
        } catch (const std::exception& failure) {
            return myException(0, failure.what());
        } catch (...) {
            return myException(0, "unknown exception");
        }
    } catch (...) {
        return myException(out_of_memory, std::string());
    }
}
