#include "controller/report_rows.h"

#include <algorithm>

namespace {

constexpr std::size_t k_indent = 2;

using piece = report_piece;

// The pieces of one line without its line end; the own blanks, tabs and CRs
// at its end are dropped, a tab is a blank and a CR before other text is
// shown.
std::vector<piece> pieces_of(const report_text& line, report_text_form form) {
    std::vector<piece> pieces = report_pieces(line, form);
    while (!pieces.empty() && !pieces.back().outside &&
           (pieces.back().kind == piece::blank || pieces.back().bytes == "\\x0d")) {
        pieces.pop_back();
    }
    for (piece& p : pieces) {
        if (p.kind == piece::blank) p.bytes.assign(1, ' ');
    }
    return pieces;
}

// One line of the report, without its line end, into rows. Only the
// program's own blanks part words: a row is broken at one, and the blanks
// there are dropped, only where the own text goes on after it. Outside text
// thus starts a row only where it runs past the row's end, at a column that
// the width sets; no run of its blanks and no own blank before it moves it
// to a row's start, where it could pass for a line of the program's.
void add_line(const report_text& raw, std::size_t width, report_text_form form, std::vector<std::string>& rows) {
    const std::vector<piece> pieces = pieces_of(raw, form);
    const auto is_blank = [&](std::size_t i) { return pieces[i].kind == piece::blank && !pieces[i].outside; };
    // after_blanks[i]: the first piece at or after i that is no own blank.
    std::vector<std::size_t> after_blanks(pieces.size() + 1, pieces.size());
    for (std::size_t i = pieces.size(); i-- > 0;) after_blanks[i] = is_blank(i) ? after_blanks[i + 1] : i;
    // Whether a row may end before piece i: at own blanks, where the own
    // text (or nothing) goes on after them.
    const auto may_break = [&](std::size_t i) {
        const std::size_t next = after_blanks[i];
        return (is_blank(i) || is_blank(i - 1)) && (next == pieces.size() || !pieces[next].outside);
    };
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
        bool at_break = true;
        if (end < pieces.size()) {
            // A break right after the row ends a word that fits exactly.
            std::size_t at = end;
            while (at > first && !may_break(at)) --at;
            if (at > first) {
                cut = at;
            } else {
                // Within a word; own blanks there are kept, so that they
                // still stand before the outside text that follows them.
                at_break = false;
                if (end == first) cut = first + 1;  // wider than the row: a row of its own
            }
        }
        std::size_t last = cut;
        while (last > first && is_blank(last - 1)) --last;
        std::string row = indent;
        for (std::size_t i = first; i < last; ++i) row += pieces[i].bytes;
        rows.push_back(std::move(row));
        first = cut;
        while (at_break && first < pieces.size() && is_blank(first)) ++first;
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
