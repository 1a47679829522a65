// A report for the operator laid out in rows of a given width, for a screen
// that must show it whole: nothing is cut, the report only takes more rows.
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
// Every byte is shown as standard output and the logs show it
// (runtime/report_text.h), in a form whose columns the layout counts: a
// character by its column width, an escape such as \x93 or \\ by its
// characters. No such form is split between rows. Every row is at most
// `width` columns, but for a row narrower than a single form, which then
// takes a row of its own; a width of 0 is taken as 1.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/report_text.h"

std::vector<std::string> report_rows(const report_text& text, std::size_t width,
                                     report_text_form form = report_text_form::escaped);
