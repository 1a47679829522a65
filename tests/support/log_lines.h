// The program's log files as the tests read them: the lines of a file, a
// log's own lines between its header and its footer, and the digit patterns
// they are checked with. Plain text checks; nothing of the code under test.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// The "\r\n"-terminated lines of `text`; an unterminated last line ends in
// "<no line end>", so that it matches no expected line.
std::vector<std::string> split_lines(const std::string& text);

// The lines of `text` as any reader may take them: split at each byte or
// character that a terminal, a log viewer or an editor takes for a line's
// end (LF, VT, FF, CR, and U+0085, U+2028, U+2029 in UTF-8).
std::vector<std::string> reader_lines(std::string_view text);

// Whether `text` follows `pattern`, where '#' stands for a digit.
bool follows(std::string_view text, std::string_view pattern);

// One or more digits and nothing else.
bool all_digits(std::string_view text);

// A log's own lines, between its header (the date line and an empty line)
// and its footer (an empty line, the date line, an empty line and the
// execution time); nothing when either is not whole. The date line is
// "DATE: MM/DD/YY - hh:mm:ss" and then `name` right-aligned in 30.
std::optional<std::vector<std::string>> content_lines(const std::string& text, const std::string& name);

}  // namespace test_support
