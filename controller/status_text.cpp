/*
 * Formats in two vsnprintf passes: the first only measures, the second writes into a string of
 * that length; a zero or failed measurement gives an empty string.
 */
#include "controller/status_text.h"

#include <cstdarg>
#include <cstdio>

std::string format_text(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    // The measuring pass consumes its list, so the writing pass needs a copy.
    std::va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);
    std::string text;
    if (length > 0) {
        text.resize(static_cast<std::size_t>(length));
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    va_end(again);
    return text;
}
