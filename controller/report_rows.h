// A report for the operator laid out in rows of a given width, for a screen
// that must show it whole: nothing is cut, the report only takes more rows.
//
// Each of the report's own lines starts a row: its blanks, tabs and CRs at
// the end are dropped, an empty line is dropped, and a line that starts with
// blanks or tabs is indented by two columns (the three lines of an error
// report keep their shape without the tabs' width). Tabs within a line and
// other control characters count as one blank each. A line longer than the
// width goes on in the next rows, broken after a word where one ends within
// the row, else within the word; continuation rows keep the line's indent.
// Every row is at most `width` characters; a width of 0 is taken as 1.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

std::vector<std::string> report_rows(const std::string& text, std::size_t width);
