// The status texts the step sends to the simulator, formatted printf-style
// into a string as long as the text needs: a number of any size fits.
#pragma once

#include <string>

std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
