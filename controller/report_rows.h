// A report for the operator laid out in rows of a given width, for a screen
// that must show it whole: nothing is cut, the report only takes more rows.
//
// Each of the report's own lines starts a row: its blanks, tabs and CRs at
// the end are dropped, an empty line is dropped, and a line that starts with
// blanks or tabs is indented by two columns (the three lines of an error
// report keep their shape without the tabs' width). A tab within a line
// counts as one blank. A line longer than the width goes on in the next
// rows, broken after a word where one ends within the row, else within the
// word; continuation rows keep the line's indent.
//
// Every byte is shown, in a form whose columns the layout counts: printable
// ASCII as itself; in the utf8 form, valid UTF-8 whose characters the
// locale can print as those characters, counted by their column width; any
// other byte (a control character, a byte that is not UTF-8, every byte
// above 0x7F in the escaped form) as \x and two hex digits. No such form is
// split between rows. Every row is at most `width` columns, but for a row
// narrower than a single form, which then takes a row of its own; a width
// of 0 is taken as 1.
//
// The utf8 form needs the UTF-8 LC_CTYPE it reads the characters' widths
// from; the caller does not change LC_CTYPE meanwhile.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

enum class report_text_form {
    escaped,  // only printable ASCII as itself: a terminal without UTF-8
    utf8,     // UTF-8 characters as themselves
};

// The form for the terminal: utf8 when LC_CTYPE's character set is UTF-8.
report_text_form report_text_form_of_locale();

std::vector<std::string> report_rows(const std::string& text, std::size_t width,
                                     report_text_form form = report_text_form::escaped);
