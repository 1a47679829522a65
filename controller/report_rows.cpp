#include "controller/report_rows.h"

#include <langinfo.h>
#include <wchar.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <string_view>

namespace {

constexpr std::size_t k_indent = 2;
// "\x93"
constexpr std::size_t k_escape_columns = 4;

// One thing the screen shows: a character as itself, a byte's escape or a
// blank, and the columns it takes.
struct piece {
    std::string bytes;
    std::size_t columns = 0;
    enum { character, escape, blank } kind = character;
};

std::string escaped(unsigned char byte) {
    constexpr char digits[] = "0123456789abcdef";
    return {'\\', 'x', digits[byte >> 4], digits[byte & 0xF]};
}

// A valid UTF-8 character at the start of `text` that the locale can print,
// with its columns; nothing (0 bytes) when there is none.
std::size_t printable_character(std::string_view text, int& columns) {
    wchar_t character = 0;
    std::mbstate_t state{};
    const std::size_t length = std::mbrtowc(&character, text.data(), text.size(), &state);
    if (length == 0 || length > text.size()) return 0;  // (size_t)-1 and -2 included
    columns = ::wcwidth(character);
    return columns >= 0 ? length : 0;
}

// The pieces of one line without its line end; blanks, tabs and CRs at its
// end are dropped, a tab is a blank and a CR before other text is shown.
std::vector<piece> pieces_of(std::string_view line, report_text_form form) {
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    std::vector<piece> pieces;
    for (std::size_t at = 0; at < line.size();) {
        const auto byte = static_cast<unsigned char>(line[at]);
        if (byte == ' ' || byte == '\t') {
            pieces.push_back({" ", 1, piece::blank});
            ++at;
            continue;
        }
        if (byte > 0x20 && byte < 0x7F) {
            pieces.push_back({std::string(1, line[at]), 1, piece::character});
            ++at;
            continue;
        }
        int columns = 0;
        const std::size_t length =
            byte >= 0x80 && form == report_text_form::utf8 ? printable_character(line.substr(at), columns) : 0;
        if (length > 0 && columns > 0) {
            pieces.push_back({std::string(line.substr(at, length)), static_cast<std::size_t>(columns), piece::character});
            at += length;
            continue;
        }
        // A combining mark goes with the character it marks; alone it would
        // mark a blank, an escape or the row before.
        if (length > 0 && !pieces.empty() && pieces.back().kind == piece::character) {
            pieces.back().bytes.append(line.substr(at, length));
            at += length;
            continue;
        }
        pieces.push_back({escaped(byte), k_escape_columns, piece::escape});
        ++at;
    }
    return pieces;
}

// One line of the report, without its line end, into rows.
void add_line(std::string_view raw, std::size_t width, report_text_form form, std::vector<std::string>& rows) {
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

report_text_form report_text_form_of_locale() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0 ? report_text_form::utf8
                                                                     : report_text_form::escaped;
}

std::vector<std::string> report_rows(const std::string& text, std::size_t width, report_text_form form) {
    width = std::max<std::size_t>(width, 1);
    std::vector<std::string> rows;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        add_line(rest.substr(0, end), width, form, rows);
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return rows;
}
