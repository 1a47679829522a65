#include "runtime/report_text.h"

#include <langinfo.h>
#include <wchar.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>

namespace {

// "\x93"
constexpr std::size_t k_escape_columns = 4;

std::string escaped(unsigned char byte) {
    constexpr char digits[] = "0123456789abcdef";
    return {'\\', 'x', digits[byte >> 4], digits[byte & 0xF]};
}

// A character that takes no column and marks nothing: the direction
// controls, the invisible spaces, the tags. The locale counts them as
// printable, and joined to a letter they would pass unseen: an override can
// show the rest of a line reversed. The joiners (U+200C, U+200D) stay: words
// of several scripts are written with them.
bool format_character(wchar_t c) {
    struct range {
        wchar_t first, last;
    };
    static constexpr range ranges[] = {
        {0x061C, 0x061C}, {0x180E, 0x180E}, {0x200B, 0x200B}, {0x200E, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x2064},
        {0x2066, 0x206F}, {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0x1D173, 0x1D17A}, {0xE0001, 0xE007F},
    };
    return std::any_of(std::begin(ranges), std::end(ranges),
                       [c](const range& r) { return c >= r.first && c <= r.last; });
}

// A valid UTF-8 character at the start of `text` that the locale can print,
// and that is no format character, with its columns; nothing (0 bytes) when
// there is none.
std::size_t printable_character(std::string_view text, int& columns) {
    wchar_t character = 0;
    std::mbstate_t state{};
    const std::size_t length = std::mbrtowc(&character, text.data(), text.size(), &state);
    if (length == 0 || length > text.size()) return 0;  // (size_t)-1 and -2 included
    columns = ::wcwidth(character);
    return columns >= 0 && !format_character(character) ? length : 0;
}

// Shown as itself, whatever the form.
bool plain_byte(unsigned char byte) { return (byte >= 0x20 && byte < 0x7F && byte != '\\') || byte == '\t'; }

}  // namespace

report_text_form report_text_form_of_locale() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0 ? report_text_form::utf8
                                                                     : report_text_form::escaped;
}

std::vector<report_piece> report_pieces(std::string_view line, report_text_form form) {
    std::vector<report_piece> pieces;
    for (std::size_t at = 0; at < line.size();) {
        const auto byte = static_cast<unsigned char>(line[at]);
        if (byte == ' ' || byte == '\t') {
            pieces.push_back({std::string(1, line[at]), 1, report_piece::blank});
            ++at;
            continue;
        }
        if (byte == '\\') {
            pieces.push_back({"\\\\", 2, report_piece::escape});
            ++at;
            continue;
        }
        if (plain_byte(byte)) {
            pieces.push_back({std::string(1, line[at]), 1, report_piece::character});
            ++at;
            continue;
        }
        int columns = 0;
        const std::size_t length =
            byte >= 0x80 && form == report_text_form::utf8 ? printable_character(line.substr(at), columns) : 0;
        if (length > 0 && columns > 0) {
            pieces.push_back({std::string(line.substr(at, length)), static_cast<std::size_t>(columns),
                              report_piece::character});
            at += length;
            continue;
        }
        // A combining mark goes with the character it marks; alone it would
        // mark a blank, an escape or whatever came before.
        if (length > 0 && !pieces.empty() && pieces.back().kind == report_piece::character) {
            pieces.back().bytes.append(line.substr(at, length));
            at += length;
            continue;
        }
        pieces.push_back({escaped(byte), k_escape_columns, report_piece::escape});
        ++at;
    }
    return pieces;
}

std::string escaped_report_text(std::string_view text, report_text_form form) {
    // Most text needs nothing: the program's own, numbers, plain names.
    if (std::all_of(text.begin(), text.end(),
                    [](char c) { return c == '\n' || plain_byte(static_cast<unsigned char>(c)); })) {
        return std::string(text);
    }
    std::string shown;
    shown.reserve(text.size());
    for (std::string_view rest = text; !rest.empty();) {
        const std::size_t end = std::min(rest.find('\n'), rest.size());
        for (const report_piece& piece : report_pieces(rest.substr(0, end), form)) shown += piece.bytes;
        if (end < rest.size()) shown += '\n';
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return shown;
}

std::string escaped_report_text(std::string_view text) {
    return escaped_report_text(text, report_text_form_of_locale());
}
