// A report for the operator laid out in rows of a given width, for a screen
// that must show it whole: nothing is cut, the report only takes more rows.
//
// Each row begins with its margin, one column: a blank, or
// k_outside_row_mark where the row's text begins with text from outside
// (runtime/report_text.h), after the row's indent and the program's own
// blanks: a name, a link's target or the system's words going on from the
// row before, or starting a line. Outside text is laid only after the
// margin, so it never stands where the mark does, and whatever its blanks
// (its own run of them, U+3000, the other space separators) it never begins
// an unmarked row: a row that begins as the program's own rows begin is the
// program's.
//
// Each of the report's own lines starts a row (a line end from outside is
// shown escaped and starts none): its own blanks, tabs and CRs at the end
// are dropped, an empty line is dropped, and a line that starts with blanks
// or tabs is indented by two columns (the three lines of an error report
// keep their shape without the tabs' width). A tab within a line counts as
// one blank. A line longer than the width goes on in the next rows, broken
// after a word where one ends within the row, else within the word;
// continuation rows keep the line's indent. Only the program's own blanks
// end words, and only where its own text follows them: outside text, its
// blanks included, starts a row only by running past a row's end, so no
// name moves itself to a row's start whatever the width.
//
// Every byte is shown as standard output and the logs show it, in a form
// whose columns the layout counts: a character by its column width, an
// escape such as \x93 or \\ by its characters. No such form is split
// between rows, but for one wider than all the row has room for (in a
// window of a few columns), whose escape's characters then go on over the
// rows a column each. Every row, margin included, is at most `width`
// columns, so that a screen never wraps it into the next row's margin; a
// width below 2 is taken as 2.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/report_text.h"

// In a row's margin: the row's text begins with text from outside.
inline constexpr char k_outside_row_mark = '>';

std::vector<std::string> report_rows(const report_text& text, std::size_t width,
                                     report_text_form form = report_text_form::escaped);
