// Reports laid out whole in the console's width.
#include "controller/report_rows.h"

#include <wchar.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/character_set.h"

namespace {

using rows = std::vector<std::string>;
using test_support::character_set;

// The rows of the program's own text: each after a blank margin.
rows own_rows(rows texts) {
    for (std::string& text : texts) text.insert(0, 1, ' ');
    return texts;
}

// The reports that occur, at the widths of the narrowest windows (40 and 73
// columns) and of a wide one (139).
const std::string k_start_report =
    "network not loaded from \"net_o_30_6_4_insightful_operant_7.dat\": not a regular file; the network starts empty";
const std::string k_faulty_reply =
    "Error detect: \n\t\t==> error code: 10054\n\t\t==> error message: error calling recv():\nConnection reset by "
    "peer\n";
const std::string k_lost_lines =
    "ERROR: Log file kelvarom_controller.data could not be written (No space left on device): its lines are lost "
    "until it can be written again.\n";
const std::string k_failed_save =
    "network not saved to \"net_o_30_6_4_insightful_operant_7.dat\": the temporary file cannot replace it: Is a "
    "directory";

TEST(ReportRows, TheReportsThatOccurFitTheNarrowestWindowsWhole) {
    struct Case {
        const std::string& text;
        std::size_t width;
        rows expected;
    };
    const Case cases[] = {
        {k_start_report,
         40,
         {"network not loaded from", "\"net_o_30_6_4_insightful_operant_7.dat\"", ": not a regular file; the network",
          "starts empty"}},
        {k_start_report,
         73,
         {"network not loaded from \"net_o_30_6_4_insightful_operant_7.dat\": not a",
          "regular file; the network starts empty"}},
        {k_start_report, 139, {k_start_report}},
        {k_faulty_reply,
         40,
         {"Error detect:", "  ==> error code: 10054", "  ==> error message: error calling", "  recv():",
          "Connection reset by peer"}},
        {k_faulty_reply,
         73,
         {"Error detect:", "  ==> error code: 10054", "  ==> error message: error calling recv():",
          "Connection reset by peer"}},
        {k_lost_lines,
         40,
         {"ERROR: Log file", "kelvarom_controller.data could not be", "written (No space left on device): its",
          "lines are lost until it can be written", "again."}},
        {k_failed_save,
         40,
         {"network not saved to", "\"net_o_30_6_4_insightful_operant_7.dat\"", ": the temporary file cannot replace it:",
          "Is a directory"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(report_rows(own(c.text), c.width), own_rows(c.expected)) << c.width << ": " << c.text;
    }
}

TEST(ReportRows, BreaksAfterWordsWithinWordsOnlyWhenNoneEnds) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t width;
        rows expected;
    };
    const Case cases[] = {
        {"a word longer than the width", "abcdefghijklmnopqrstuvwxyz end", 11, {"abcdefghij", "klmnopqrst", "uvwxyz end"}},
        {"a word that ends at the width", "abc de fgh", 7, {"abc de", "fgh"}},
        {"blanks at a break", "ab    cd", 4, {"ab", "cd"}},
        {"blanks within a row", "a  b", 11, {"a  b"}},
        {"an indented line's rows keep its indent", "\t\tone two three", 10, {"  one two", "  three"}},
        {"an indented long word", "\tabcdefgh", 6, {"  abc", "  def", "  gh"}},
        {"no room for an indent", "\tab", 2, {"a", "b"}},
        {"a width below the margin and a column", "ab", 0, {"a", "b"}},
        // In a window of a few columns: the escape goes on, a column at a
        // time, rather than past the window's edge.
        {"an escape wider than the row", "a\x93", 3, {"a\\", "x9", "3"}},
        {"a backslash wider than an indented row", "\t\\", 4, {"  \\", "  \\"}},
    };
    for (const Case& c : cases) EXPECT_EQ(report_rows(own(c.text), c.width), own_rows(c.expected)) << c.what;
}

TEST(ReportRows, KeepsTheReportsLinesAndDropsWhatTakesNoRoom) {
    struct Case {
        const char* what;
        std::string text;
        rows expected;
    };
    const Case cases[] = {
        {"nothing", "", {}},
        {"only line ends and blanks", "\n \t\r\n\n", {}},
        {"empty lines", "\n\n\nUNABLE TO ACCEPT CLIENT!\n\nexiting...\n", {"UNABLE TO ACCEPT CLIENT!", "exiting..."}},
        {"a last line without its end", "one\ntwo", {"one", "two"}},
        {"CR LF line ends and blanks at the ends", "one \r\n\ttwo\t\r\n", {"one", "  two"}},
        {"tabs within a line", "\tName:\tvm", {"  Name: vm"}},
        {"control characters", std::string("a\x07" "b\x1b" "c\x7f" "d\0e", 9), {"a\\x07b\\x1bc\\x7fd\\x00e"}},
        {"a CR before other text", "one\rtwo\r", {"one\\x0dtwo"}},
        {"an indent of blanks", "   x", {"  x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(report_rows(own(c.text), 31), own_rows(c.expected)) << c.what;
}

// A row whose text begins with outside text, after the indent and the
// program's own blanks, carries the mark in its margin.
std::string marked(std::string_view text) { return std::string(1, k_outside_row_mark).append(text); }
std::string unmarked(std::string_view text) { return std::string(1, ' ').append(text); }

// Only the program's own line ends start a row: one from outside shows
// escaped where it stands, and a name cannot spell a row of its own, with
// line ends, with runs of blanks longer than any row or after an own blank.
// Where a name goes on in a row, or starts one, the margin says so.
TEST(ReportRows, OutsideTextStartsNoRowOfItsOwn) {
    const std::string wide_gap(30, ' ');
    const auto after_blanks = [](std::size_t blanks, std::string_view text) {
        return std::string(blanks, ' ').append(text);
    };
    struct Case {
        const char* what;
        report_text text;
        rows expected;
    };
    const Case cases[] = {
        {"a name that spells lines", "a link to \"" + outside("x\n==> A client!\r\n") + "\"\nnext",
         {unmarked("a link to"), unmarked("\"x\\x0a==> A client!"), marked("\\x0d\\x0a\""), unmarked("next")}},
        {"blanks wider than the row", "a link to \"" + outside("x" + wide_gap + "==> A client!" + wide_gap + "#") + "\"",
         {unmarked("a link to"), unmarked("\"x" + std::string(20, ' ')), marked(after_blanks(10, "==> A client")),
          marked("!" + wide_gap.substr(9)), marked(after_blanks(9, "#\""))}},
        {"a long name after an own blank", "Name: " + outside("==> A client from [x] is connected!"),
         {unmarked("Name: ==> A client fro"), marked("m [x] is connected!")}},
        {"own blanks before a long name", "Name:  " + outside("x==> A client!!!!!!!!!!!!!!!!!!!"),
         {unmarked("Name:  x==> A client!!"), marked("!!!!!!!!!!!!!!!!!")}},
        {"own blanks kept before a name at a row's start", own(std::string(21, 'a') + "  ") + outside("Error detect:"),
         {unmarked(std::string(21, 'a')), marked(" Error detect:")}},
        {"an indented line's name going on", "\t\t==> error message: " + outside("wrong reply cmd_id (peer)"),
         {unmarked("  ==> error"), unmarked("  message: wrong reply"), marked("   cmd_id (peer)")}},
        {"the program's text after a name that ends a row",
         "a link to \"" + outside(std::string(21, 'x')) + "\", which",
         {unmarked("a link to"), unmarked("\"" + std::string(21, 'x')), unmarked("\", which")}},
        {"the program's text after a name that goes on",
         "a link to \"" + outside(std::string(25, 'x')) + "\", which",
         {unmarked("a link to"), unmarked("\"" + std::string(21, 'x')), marked("xxxx\", which")}},
        {"a line that begins with a name", "calling recv():\n" + outside("Connection reset") + " by peer",
         {unmarked("calling recv():"), marked("Connection reset by"), unmarked("peer")}},
        {"blanks and a CR at the end of the name", "Name: " + outside("h \r") + "\t \n", {unmarked("Name: h \\x0d")}},
        {"a line end at the end of a line", "Name: " + outside("h\n") + "\n", {unmarked("Name: h\\x0a")}},
        {"line ends alone from outside", outside("\n\n"), {marked("\\x0a\\x0a")}},
    };
    for (const Case& c : cases) EXPECT_EQ(report_rows(c.text, 23), c.expected) << c.what;
}

// The columns that `row` takes on a screen in the form it was laid out in.
std::size_t columns_of(const std::string& row, report_text_form form) {
    if (form == report_text_form::escaped) return row.size();
    std::wstring wide(row.size(), L'\0');
    wide.resize(std::mbstowcs(wide.data(), row.c_str(), wide.size()));
    return static_cast<std::size_t>(::wcswidth(wide.c_str(), wide.size()));
}

// A link target that pads each of an error report's lines out to a row's
// start with blanks to the eye (the link's own text a `first` of them, the
// lines after it to the row's end of a window `width` wide), so that without
// the margin's mark they read as the program's own rows.
const std::string k_target_start = "/nonexistent/x";

std::string padded_target(std::string_view blank, std::size_t first, std::size_t width) {
    const std::size_t blank_columns = blank == "\u3000" ? 2 : 1;
    const auto to_the_end = [&](std::string_view line) {
        std::string padded(line);
        for (std::size_t c = line.size(); c + blank_columns <= width - 1; c += blank_columns) padded += blank;
        return padded;
    };
    std::string target = k_target_start;
    for (std::size_t i = 0; i < first; ++i) target += blank;
    return target + to_the_end("Error detect:") + to_the_end("  ==> error code: 10054") +
           "  ==> error message: wrong reply cmd_id";
}

// Whatever its blanks, in runs of any length, a link target in the load
// button's report never begins an unmarked row: at every width a window may
// have, in both forms, runs of plain blanks, a name's tabs, U+3000 and the
// other space separators that exactly fill a row, fall one short of it or
// run one past it. Every row that begins within the target is marked, and
// no other; the rows hold the whole report, each within the width.
TEST(ReportRows, NoBlanksOfANameBeginAnUnmarkedRow) {
    const std::string before = "network not loaded from \"net_o_30_6_4_insightful_operant_7.dat\": a link to \"";
    const std::string after = "\", which does not exist; the network in memory is kept";
    const char* const blanks[] = {" ", "\t", "\u3000", "\u2003", "\u00a0", "\u1680", "\u205f", "\u2007"};
    character_set utf8("C.UTF-8");
    ASSERT_TRUE(utf8.set);
    for (const report_text_form form : {report_text_form::escaped, report_text_form::utf8}) {
        // What the rows show: a tab as a blank.
        const auto shown_as = [&](const report_text& text) {
            std::string shown = escaped_report_text(text, form);
            std::replace(shown.begin(), shown.end(), '\t', ' ');
            return shown;
        };
        for (const char* blank : blanks) {
            const std::size_t blank_columns = columns_of(shown_as(outside(blank)), form);
            for (std::size_t width = 40; width <= 200; ++width) {
                // The target, longer than a row, starts one after its
                // opening quote; this many blanks fill that row.
                const std::size_t filling = (width - 2 - k_target_start.size()) / blank_columns;
                for (const std::size_t first : {std::size_t{0}, filling - 1, filling, filling + 1}) {
                    SCOPED_TRACE(std::string(blank) + " at " + std::to_string(width) + ", " + std::to_string(first));
                    const std::string target = padded_target(blank, first, width);
                    const report_text report = own(before) + outside(target) + own(after);
                    const std::string shown = shown_as(report);
                    const std::size_t target_end = before.size() + shown_as(outside(target)).size();
                    const rows laid_out = report_rows(report, width, form);
                    std::size_t at = 0;
                    for (const std::string& row : laid_out) {
                        ASSERT_LE(columns_of(row, form), width) << row;
                        // Own blanks at a break are dropped, and only
                        // they; a row never begins with them here.
                        const std::string text = row.substr(1);
                        if (text.front() != ' ') {
                            const std::size_t dropped = at;
                            at = shown.find_first_not_of(' ', at);
                            ASSERT_TRUE(at == dropped || at <= before.size() || dropped >= target_end) << row;
                        }
                        ASSERT_EQ(shown.compare(at, text.size(), text), 0) << row << "\n" << shown.substr(at);
                        ASSERT_EQ(row.front(), at >= before.size() && at < target_end ? k_outside_row_mark : ' ')
                            << row;
                        at += text.size();
                    }
                    ASSERT_EQ(at, shown.size());
                    if (blank_columns == 1 && first == filling) {
                        EXPECT_TRUE(std::any_of(laid_out.begin(), laid_out.end(), [](const std::string& row) {
                            return row.substr(1).starts_with("Error detect:");
                        })) << "the padding does not bring the report's line to a row's start";
                    }
                }
            }
        }
    }
}

TEST(ReportRows, TheFormFollowsTheLocalesCharacterSet) {
    {
        character_set c("C");
        ASSERT_TRUE(c.set);
        EXPECT_EQ(report_text_form_of_locale(), report_text_form::escaped);
    }
    character_set utf8("C.UTF-8");
    ASSERT_TRUE(utf8.set);
    EXPECT_EQ(report_text_form_of_locale(), report_text_form::utf8);
}

// Every byte above 0x7F is shown and counted: a link target's bytes, each
// followed by its number, at the narrowest window's text width. None of them
// is valid UTF-8 alone, so both forms escape them; the rows, put back
// together at their breaks, are the whole text.
TEST(ReportRows, EveryByteAbove0x7FIsShownEscapedAndNoneIsLost) {
    std::string text = "network not loaded from \"net.dat\": a link to \"";
    std::string expected = text;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        constexpr char digits[] = "0123456789abcdef";
        text += std::string(1, static_cast<char>(byte)) + " " + std::to_string(byte) + " ";
        expected += std::string("\\x") + digits[byte >> 4] + digits[byte & 0xF] + " " + std::to_string(byte) + " ";
    }
    text += "\", which does not exist";
    expected += "\", which does not exist";
    character_set utf8("C.UTF-8");
    ASSERT_TRUE(utf8.set);
    for (const report_text_form form : {report_text_form::escaped, report_text_form::utf8}) {
        for (const std::size_t width : {std::size_t{40}, std::size_t{73}}) {
            const rows laid_out = report_rows(own(text), width, form);
            std::string joined;
            for (const std::string& row : laid_out) {
                EXPECT_LE(row.size(), width) << row;
                EXPECT_EQ(row.front(), ' ') << row;
                joined += (joined.empty() ? "" : " ") + row.substr(1);
            }
            EXPECT_EQ(joined, expected) << width;
        }
    }
}

// The rows of a name alone: each marked.
rows marked_rows(rows texts) {
    for (std::string& text : texts) text.insert(0, 1, k_outside_row_mark);
    return texts;
}

// A row for each character of `text`.
rows column_rows(std::string_view text) {
    rows each;
    for (const char c : text) each.emplace_back(1, c);
    return each;
}

// In a UTF-8 locale a character takes its own columns however many bytes it
// has; what is not a printable character is escaped, byte by byte; no form
// is split between rows, but for one wider than the whole row, which would
// run past the window's edge.
TEST(ReportRows, InTheUtf8FormCharactersTakeTheirColumnsAndTheRestIsEscaped) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t width;
        rows utf8;
        rows escaped;
    };
    const Case cases[] = {
        {"a name with two-byte characters", "Gr\u00f6\u00dfeGr\u00f6\u00dfe", 6, {"Gr\u00f6\u00dfe", "Gr\u00f6\u00dfe"},
         {"Gr", "\\xc3", "\\xb6", "\\xc3", "\\x9fe", "Gr", "\\xc3", "\\xb6", "\\xc3", "\\x9fe"}},
        {"wide characters", "\u65e5\u672c\u8a9e", 6, {"\u65e5\u672c", "\u8a9e"},
         {"\\xe6", "\\x97", "\\xa5", "\\xe6", "\\x9c", "\\xac", "\\xe8", "\\xaa", "\\x9e"}},
        {"a wide character as wide as the row", "\u65e5", 3, {"\u65e5"},
         {"\\x", "e6", "\\x", "97", "\\x", "a5"}},
        {"a wide character wider than the row", "\u65e5", 2, column_rows("\\xe6\\x97\\xa5"),
         column_rows("\\xe6\\x97\\xa5")},
        {"combining marks with their letters", "e\u0301e\u0301e\u0301e\u0301e\u0301", 5,
         {"e\u0301e\u0301e\u0301e\u0301", "e\u0301"},
         {"e", "\\xcc", "\\x81", "e", "\\xcc", "\\x81", "e", "\\xcc", "\\x81", "e", "\\xcc", "\\x81", "e", "\\xcc",
          "\\x81"}},
        {"a combining mark with nothing to mark", "\u0301x", 21, {"\\xcc\\x81x"}, {"\\xcc\\x81x"}},
        {"a byte that is not UTF-8", "a\x93" "b", 21, {"a\\x93b"}, {"a\\x93b"}},
        {"a sequence cut short", "a\xc3", 21, {"a\\xc3"}, {"a\\xc3"}},
        {"an overlong sequence", "\xc0\xaf", 21, {"\\xc0\\xaf"}, {"\\xc0\\xaf"}},
        {"a control character of the upper half", "a\xc2\x85" "b", 21, {"a\\xc2\\x85b"}, {"a\\xc2\\x85b"}},
        {"an escape is not split", "abc\x93", 6, {"abc", "\\x93"}, {"abc", "\\x93"}},
        // A filler, two columns as a character, counts twelve as escapes.
        {"an invisible character by its escapes", "ab\u3164cd", 9, {"ab\\xe3", "\\x85\\xa4", "cd"},
         {"ab\\xe3", "\\x85\\xa4", "cd"}},
    };
    character_set utf8("C.UTF-8");
    ASSERT_TRUE(utf8.set);
    for (const Case& c : cases) {
        EXPECT_EQ(report_rows(outside(c.text), c.width, report_text_form::utf8), marked_rows(c.utf8)) << c.what;
        EXPECT_EQ(report_rows(outside(c.text), c.width, report_text_form::escaped), marked_rows(c.escaped)) << c.what;
    }
    EXPECT_EQ(report_rows("a \"" + outside("\u0301x"), 21, report_text_form::utf8), rows{" a \"\\xcc\\x81x"})
        << "a mark that starts a name marks nothing of the program's";
}

// The window shows each byte as standard output and the logs do: a line in a
// row wide enough is what they write for it, after its margin.
TEST(ReportRows, ShowEveryByteAsStandardOutputAndTheLogsDo) {
    using namespace std::string_literals;
    const report_text texts[] = {
        "a link to \"" + outside("/gone/\x1b]0;TITLE\x07\x1b[2Jx") + "\"",
        outside("a\\x41 \\"),
        outside("nul\0 cr\r del\x7f lf\n ls\u2028 filler\u3164"s),
        outside("Gr\u00f6\u00dfe \u65e5 e\u0301"),
        outside("\u0301x \xc2\x9b \x93"),
    };
    character_set utf8("C.UTF-8");
    ASSERT_TRUE(utf8.set);
    for (const report_text& text : texts) {
        for (const report_text_form form : {report_text_form::escaped, report_text_form::utf8}) {
            const char margin = text.outside_ranges().front().begin == 0 ? k_outside_row_mark : ' ';
            EXPECT_EQ(report_rows(text, 201, form), rows{margin + escaped_report_text(text, form)}) << text.text();
        }
    }
}

}  // namespace
