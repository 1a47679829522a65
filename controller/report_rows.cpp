#include "controller/report_rows.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::size_t k_indent = 2;

// Tabs, CRs and other control characters would take other than one column
// on the screen.
std::string shown(std::string_view line) {
    std::string text(line);
    for (char& c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = ' ';
    }
    return text;
}

std::string_view trimmed_front(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

std::string_view trimmed_back(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// One line of the report, without its line end, into rows.
void add_line(std::string_view raw, std::size_t width, std::vector<std::string>& rows) {
    const std::string text = shown(raw);
    const std::string_view line = trimmed_back(text);
    const bool indented = !line.empty() && line.front() == ' ';
    std::string_view rest = trimmed_front(line);
    if (rest.empty()) return;
    const std::string indent(indented ? std::min(k_indent, width - 1) : 0, ' ');
    const std::size_t room = width - indent.size();
    while (!rest.empty()) {
        std::size_t cut = rest.size();
        if (rest.size() > room) {
            // A blank at `room` ends a word that fits exactly.
            const std::size_t blank = rest.rfind(' ', room);
            cut = blank != std::string_view::npos ? blank : room;
        }
        rows.push_back(indent + std::string(trimmed_back(rest.substr(0, cut))));
        rest = trimmed_front(rest.substr(cut));
    }
}

}  // namespace

std::vector<std::string> report_rows(const std::string& text, std::size_t width) {
    width = std::max<std::size_t>(width, 1);
    std::vector<std::string> rows;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        add_line(rest.substr(0, end), width, rows);
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return rows;
}
