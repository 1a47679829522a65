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

// A form wider than all the room of a row goes on over the rows as its
// escape's characters, a column each: whole, it would run past the window's
// edge and on into the next row's margin.
std::vector<piece> narrowed(const std::vector<piece>& pieces, std::size_t room) {
    std::vector<piece> kept;
    kept.reserve(pieces.size());
    for (const piece& p : pieces) {
        if (p.columns <= room) {
            kept.push_back(p);
            continue;
        }
        const report_text bytes = p.outside ? outside(p.bytes) : own(p.bytes);
        const std::vector<piece> escapes =
            p.kind == piece::escape ? std::vector<piece>{p} : report_pieces(bytes, report_text_form::escaped);
        for (const piece& escape : escapes) {
            for (const char c : escape.bytes) kept.push_back({std::string(1, c), 1, piece::escape, p.outside});
        }
    }
    return kept;
}

// One line of the report, without its line end, into rows. Only the
// program's own blanks part words: a row is broken at one, and the blanks
// there are dropped, only where the own text goes on after it. Outside text
// thus starts a row only where it runs past the row's end, at a column that
// the width sets; no run of its blanks and no own blank before it moves it
// to a row's start. Where it does start a row, the margin says so, whatever
// its blanks made of the rows before.
void add_line(const report_text& raw, std::size_t width, report_text_form form, std::vector<std::string>& rows) {
    std::vector<piece> pieces = pieces_of(raw, form);
    const auto own_blank = [](const piece& p) { return p.kind == piece::blank && !p.outside; };
    const bool indented = !pieces.empty() && own_blank(pieces.front());
    const std::size_t text_width = width - 1;
    const std::string indent(indented ? std::min(k_indent, text_width - 1) : 0, ' ');
    const std::size_t room = text_width - indent.size();
    pieces = narrowed(pieces, room);
    const auto is_blank = [&](std::size_t i) { return own_blank(pieces[i]); };
    // after_blanks[i]: the first piece at or after i that is no own blank.
    std::vector<std::size_t> after_blanks(pieces.size() + 1, pieces.size());
    for (std::size_t i = pieces.size(); i-- > 0;) after_blanks[i] = is_blank(i) ? after_blanks[i + 1] : i;
    // Whether a row may end before piece i: at own blanks, where the own
    // text (or nothing) goes on after them.
    const auto may_break = [&](std::size_t i) {
        const std::size_t next = after_blanks[i];
        return (is_blank(i) || is_blank(i - 1)) && (next == pieces.size() || !pieces[next].outside);
    };
    std::size_t first = after_blanks[0];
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
            }
        }
        std::size_t last = cut;
        while (last > first && is_blank(last - 1)) --last;
        const std::size_t text_start = std::min(after_blanks[first], last);
        std::string row(1, text_start < last && pieces[text_start].outside ? k_outside_row_mark : ' ');
        row += indent;
        for (std::size_t i = first; i < last; ++i) row += pieces[i].bytes;
        rows.push_back(std::move(row));
        first = at_break ? after_blanks[cut] : cut;
    }
}

}  // namespace

std::vector<std::string> report_rows(const report_text& text, std::size_t width, report_text_form form) {
    width = std::max<std::size_t>(width, 2);
    std::vector<std::string> rows;
    for (std::size_t begin = 0; begin < text.size();) {
        const std::size_t end = std::min(text.find_line_end(begin), text.size());
        add_line(text.substr(begin, end - begin), width, form, rows);
        begin = end + 1;
    }
    return rows;
}
