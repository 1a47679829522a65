#include "runtime/report_text.h"

#include <langinfo.h>
#include <wchar.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <iterator>

#include "unicode_tables.h"  // generated from Unicode's data

namespace {

// "\x93"
constexpr std::size_t k_escape_columns = 4;

std::string escaped(unsigned char byte) {
    constexpr char digits[] = "0123456789abcdef";
    return {'\\', 'x', digits[byte >> 4], digits[byte & 0xF]};
}

template <std::size_t N>
bool listed(const unicode_tables::code_range (&ranges)[N], char32_t c) {
    const auto* after = std::upper_bound(std::begin(ranges), std::end(ranges), c,
                                         [](char32_t value, const auto& r) { return value < r.first; });
    return after != std::begin(ranges) && c <= std::prev(after)->last;
}

// A character that takes no column and marks nothing, or a filler that
// shows as a blank: the locale counts them as printable, and joined to a
// letter they would pass unseen (a direction override can show the rest of
// a line reversed). The joiners and variation selectors stay, since words
// are written with them, and so do the visible signs before numbers.
bool invisible_character(char32_t c) {
    using namespace unicode_tables;
    return (listed(default_ignorable, c) || listed(format, c)) && !listed(join_control, c) &&
           !listed(variation_selector, c) && !listed(prepended_concatenation_mark, c);
}

// What a terminal, a log viewer or an editor may take for a line's end
// beyond the ASCII control bytes: next line, the line and the paragraph
// separators.
bool line_separator(char32_t c) { return c == 0x85 || c == 0x2028 || c == 0x2029; }

// A valid UTF-8 character at the start of `text` that the locale can print,
// and that is neither invisible nor a line's end, with its columns; nothing
// (0 bytes) when there is none.
std::size_t printable_character(std::string_view text, int& columns) {
    wchar_t character = 0;
    std::mbstate_t state{};
    const std::size_t length = std::mbrtowc(&character, text.data(), text.size(), &state);
    if (length == 0 || length > text.size()) return 0;  // (size_t)-1 and -2 included
    const auto c = static_cast<char32_t>(character);
    if (invisible_character(c) || line_separator(c)) return 0;
    columns = ::wcwidth(character);
    return columns >= 0 ? length : 0;
}

// Shown as itself, whatever the form.
bool plain_byte(unsigned char byte) { return (byte >= 0x20 && byte < 0x7F && byte != '\\') || byte == '\t'; }

}  // namespace

report_text& report_text::operator+=(const report_text& more) {
    const std::size_t shift = size();
    if (!held_) held_.emplace(literal_);
    *held_ += more.text();
    for (const range& r : more.outside_) {
        if (!outside_.empty() && outside_.back().end == r.begin + shift) {
            outside_.back().end = r.end + shift;
        } else {
            outside_.push_back({r.begin + shift, r.end + shift});
        }
    }
    return *this;
}

report_text report_text::substr(std::size_t first, std::size_t count) const {
    report_text part;
    const std::string_view bytes = text();
    first = std::min(first, bytes.size());
    const std::size_t last = first + std::min(count, bytes.size() - first);
    part.held_.emplace(bytes.substr(first, last - first));
    for (const range& r : outside_) {
        const std::size_t begin = std::max(r.begin, first);
        const std::size_t end = std::min(r.end, last);
        if (begin < end) part.outside_.push_back({begin - first, end - first});
    }
    return part;
}

std::size_t report_text::find_line_end(std::size_t from) const {
    const std::string_view bytes = text();
    auto r = outside_.begin();
    for (std::size_t at = bytes.find('\n', from); at != std::string::npos; at = bytes.find('\n', at + 1)) {
        while (r != outside_.end() && r->end <= at) ++r;
        if (r == outside_.end() || at < r->begin) return at;
    }
    return std::string::npos;
}

report_text operator+(report_text first, const report_text& second) {
    first += second;
    return first;
}

report_text own(std::string text) {
    report_text own_text;
    own_text.held_ = std::move(text);
    return own_text;
}

report_text outside(std::string_view text) {
    report_text from_outside;
    from_outside.held_.emplace(text);
    if (!text.empty()) from_outside.outside_.push_back({0, text.size()});
    return from_outside;
}

report_text_form report_text_form_of_locale() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0 ? report_text_form::utf8
                                                                     : report_text_form::escaped;
}

std::vector<report_piece> report_pieces(const report_text& text, report_text_form form) {
    const std::string_view line = text.text();
    const std::vector<report_text::range>& from_outside = text.outside_ranges();
    auto next_range = from_outside.begin();
    std::vector<report_piece> pieces;
    for (std::size_t at = 0; at < line.size();) {
        while (next_range != from_outside.end() && next_range->end <= at) ++next_range;
        const bool outside = next_range != from_outside.end() && next_range->begin <= at;
        // Where this part of the line ends: the own text before the next
        // outside part, or the outside part.
        const std::size_t part_end = next_range == from_outside.end() ? line.size()
                                     : outside                         ? next_range->end
                                                                       : next_range->begin;
        const auto byte = static_cast<unsigned char>(line[at]);
        if (byte == ' ' || byte == '\t') {
            pieces.push_back({std::string(1, line[at]), 1, report_piece::blank, outside});
            ++at;
            continue;
        }
        if (byte == '\\') {
            pieces.push_back({"\\\\", 2, report_piece::escape, outside});
            ++at;
            continue;
        }
        if (plain_byte(byte)) {
            pieces.push_back({std::string(1, line[at]), 1, report_piece::character, outside});
            ++at;
            continue;
        }
        int columns = 0;
        const std::size_t length = byte >= 0x80 && form == report_text_form::utf8
                                       ? printable_character(line.substr(at, part_end - at), columns)
                                       : 0;
        if (length > 0 && columns > 0) {
            pieces.push_back({std::string(line.substr(at, length)), static_cast<std::size_t>(columns),
                              report_piece::character, outside});
            at += length;
            continue;
        }
        // A combining mark goes with the character it marks; alone it would
        // mark a blank, an escape or whatever came before.
        if (length > 0 && !pieces.empty() && pieces.back().kind == report_piece::character &&
            pieces.back().outside == outside) {
            pieces.back().bytes.append(line.substr(at, length));
            at += length;
            continue;
        }
        pieces.push_back({escaped(byte), k_escape_columns, report_piece::escape, outside});
        ++at;
    }
    return pieces;
}

std::string escaped_report_text(const report_text& text, report_text_form form) {
    const std::string_view bytes = text.text();
    // Most text needs nothing: the program's own, numbers, plain names.
    if (std::all_of(bytes.begin(), bytes.end(),
                    [](char c) { return c == '\n' || plain_byte(static_cast<unsigned char>(c)); }) &&
        std::none_of(text.outside_ranges().begin(), text.outside_ranges().end(), [&](const report_text::range& r) {
            return std::memchr(bytes.data() + r.begin, '\n', r.end - r.begin) != nullptr;
        })) {
        return std::string(bytes);
    }
    std::string shown;
    shown.reserve(bytes.size());
    for (std::size_t begin = 0; begin < bytes.size();) {
        const std::size_t end = std::min(text.find_line_end(begin), bytes.size());
        for (const report_piece& piece : report_pieces(text.substr(begin, end - begin), form)) shown += piece.bytes;
        if (end < bytes.size()) shown += '\n';
        begin = end + 1;
    }
    return shown;
}

std::string escaped_report_text(const report_text& text) {
    return escaped_report_text(text, report_text_form_of_locale());
}
