// How a report's bytes are shown, the same wherever it is written: in the
// console window, on standard output and in the logs. Text from outside (a
// file name, a link's target, a peer's bytes, the system's words) must not
// reach a terminal or a log as control bytes, nor pass for an escape that
// the program made.
//
// Printable ASCII is shown as itself, and so are blanks, tabs and line ends;
// a backslash as \\; in the utf8 form, valid UTF-8 characters that the
// locale can print as those characters, and a combining mark with the
// character before it; every other byte (a control character, a format
// character such as a direction override, a byte that is not UTF-8, every
// byte above 0x7F in the escaped form) as \x and two hex digits. Ordinary
// text is thus kept byte for byte.
//
// The utf8 form needs the UTF-8 LC_CTYPE it reads the characters' widths
// from; the caller does not change LC_CTYPE meanwhile. Any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class report_text_form {
    escaped,  // only printable ASCII as itself: a terminal without UTF-8
    utf8,     // UTF-8 characters as themselves
};

// The form for the terminal: utf8 when LC_CTYPE's character set is UTF-8.
report_text_form report_text_form_of_locale();

// One thing shown for the bytes at a place of a line: a character as
// itself, a byte's escape, or a blank (a blank or a tab, as it is), and the
// columns it takes on a screen.
struct report_piece {
    std::string bytes;
    std::size_t columns = 0;
    enum kind_t { character, escape, blank } kind = character;
};

// The pieces of one line without its line end, every byte in one of them.
std::vector<report_piece> report_pieces(std::string_view line, report_text_form form);

// `text` as it is shown: each line's pieces, its line ends as they are.
std::string escaped_report_text(std::string_view text, report_text_form form);
// In the form of the locale.
std::string escaped_report_text(std::string_view text);
