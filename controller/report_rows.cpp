#include "controller/report_rows.h"

#include <algorithm>
#include <string_view>

namespace {

constexpr std::size_t k_indent = 2;

using piece = report_piece;

// The pieces of one line without its line end; blanks, tabs and CRs at its
// end are dropped, a tab is a blank and a CR before other text is shown.
std::vector<piece> pieces_of(const report_text& line, report_text_form form) {
    const std::string_view bytes = line.text();
    std::size_t end = bytes.size();
    while (end > 0 && (bytes[end - 1] == ' ' || bytes[end - 1] == '\t' || bytes[end - 1] == '\r')) --end;
    std::vector<piece> pieces = report_pieces(line.substr(0, end), form);
    for (piece& p : pieces) {
        if (p.kind == piece::blank) p.bytes.assign(1, ' ');
    }
    return pieces;
}

// One line of the report, without its line end, into rows.
void add_line(const report_text& raw, std::size_t width, report_text_form form, std::vector<std::string>& rows) {
    const std::vector<piece> pieces = pieces_of(raw, form);
    const auto is_blank = [&](std::size_t i) { return pieces[i].kind == piece::blank; };
    std::size_t first = 0;
    while (first < pieces.size() && is_blank(first)) ++first;
    if (first == pieces.size()) return;
    const std::string indent(first > 0 ? std::min(k_indent, width - 1) : 0, ' ');
    const std::size_t room = width - indent.size();
    while (first < pieces.size()) {
        std::size_t end = first;
        for (std::size_t columns = 0; end < pieces.size() && columns + pieces[end].columns <= room; ++end) {
            columns += pieces[end].columns;
        }
        std::size_t cut = end;
        if (end < pieces.size()) {
            // A blank right after the row ends a word that fits exactly.
            std::size_t blank = end;
            while (blank > first && !is_blank(blank)) --blank;
            if (blank > first) {
                cut = blank;
            } else if (end == first) {
                cut = first + 1;  // wider than the row: a row of its own
            }
        }
        std::size_t last = cut;
        while (last > first && is_blank(last - 1)) --last;
        std::string row = indent;
        for (std::size_t i = first; i < last; ++i) row += pieces[i].bytes;
        rows.push_back(std::move(row));
        first = cut;
        while (first < pieces.size() && is_blank(first)) ++first;
    }
}

}  // namespace

std::vector<std::string> report_rows(const report_text& text, std::size_t width, report_text_form form) {
    width = std::max<std::size_t>(width, 1);
    std::vector<std::string> rows;
    for (std::size_t begin = 0; begin < text.size();) {
        const std::size_t end = std::min(text.find_line_end(begin), text.size());
        add_line(text.substr(begin, end - begin), width, form, rows);
        begin = end + 1;
    }
    return rows;
}
