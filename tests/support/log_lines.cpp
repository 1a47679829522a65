/*
 * Cuts log text into lines and checks the frame around a log's content. content_lines splits at CR
 * LF through split_lines, then tests the first two and last four lines with the date and
 * execution-time checks, which rest on follows and all_digits. reader_lines works separately and
 * breaks at a wider set of line ends.
 */
#include "tests/support/log_lines.h"

#include <algorithm>

namespace test_support {
namespace {

// The bytes of the line end at `at`, or 0.
std::size_t line_end_at(std::string_view text, std::size_t at) {
    for (const std::string_view end : {"\n", "\v", "\f", "\r", "\u0085", "\u2028", "\u2029"}) {
        if (text.substr(at).starts_with(end)) return end.size();
    }
    return 0;
}

bool is_date_line(std::string_view line, const std::string& name) {
    const std::string_view stamp = "DATE: ##/##/## - ##:##:##";
    const std::string aligned = std::string(name.size() < 30 ? 30 - name.size() : 0, ' ') + name;
    // Sizes are compared first, since substr past the end of a shorter line would throw.
    return line.size() == stamp.size() + aligned.size() && follows(line.substr(0, stamp.size()), stamp) &&
           line.substr(stamp.size()) == aligned;
}

// "Execution time: <minutes> minutes <seconds> seconds".
bool is_execution_time_line(std::string_view line) {
    const std::string_view opening = "Execution time: ";
    const std::string_view closing = " seconds";
    if (!line.starts_with(opening) || !line.ends_with(closing)) return false;
    // In "Execution time: seconds" the opening and closing share a space and the length wraps to
    // the maximum; substr then gives "seconds", which has no " minutes " and is refused.
    const std::string_view times = line.substr(opening.size(), line.size() - opening.size() - closing.size());
    const std::size_t minutes = times.find(" minutes ");
    return minutes != std::string_view::npos && all_digits(times.substr(0, minutes)) &&
           all_digits(times.substr(minutes + 9));
}

}  // namespace

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find("\r\n", from);
        if (end == std::string::npos) {
            // The mark keeps an unfinished last line from passing for a complete one.
            lines.push_back(text.substr(from) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(from, end - from));
        from = end + 2;
    }
    return lines;
}

std::vector<std::string> reader_lines(std::string_view text) {
    // CR and LF each end a line here, so "a\r\nb" gives "a", "" and "b"; empty text gives one
    // empty line.
    std::vector<std::string> lines(1);
    for (std::size_t at = 0; at < text.size();) {
        if (const std::size_t end = line_end_at(text, at); end > 0) {
            lines.emplace_back();
            at += end;
        } else {
            lines.back() += text[at++];
        }
    }
    return lines;
}

bool follows(std::string_view text, std::string_view pattern) {
    if (text.size() != pattern.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == '#' ? !digit : text[i] != pattern[i]) return false;
    }
    return true;
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::vector<std::string>> content_lines(const std::string& text, const std::string& name) {
    const std::vector<std::string> lines = split_lines(text);
    const std::size_t n = lines.size();
    // With exactly six lines the head and tail just meet and the result is an empty list, not
    // nullopt; with fewer they would overlap or n - 4 would wrap.
    if (n < 6 || !is_date_line(lines[0], name) || !lines[1].empty() || !lines[n - 4].empty() ||
        !is_date_line(lines[n - 3], name) || !lines[n - 2].empty() || !is_execution_time_line(lines[n - 1])) {
        return std::nullopt;
    }
    return std::vector<std::string>(lines.begin() + 2, lines.end() - 4);
}

}  // namespace test_support
