// Reports laid out whole in the console's width.
#include "controller/report_rows.h"

#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/character_set.h"

namespace {

using rows = std::vector<std::string>;
using test_support::character_set;

// The reports that occur, at the text widths of the narrowest windows (40
// and 73 columns, a report starting at column 1) and of a wide one (139).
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
         39,
         {"network not loaded from", "\"net_o_30_6_4_insightful_operant_7.dat\"", ": not a regular file; the network",
          "starts empty"}},
        {k_start_report,
         72,
         {"network not loaded from \"net_o_30_6_4_insightful_operant_7.dat\": not a",
          "regular file; the network starts empty"}},
        {k_start_report, 138, {k_start_report}},
        {k_faulty_reply,
         39,
         {"Error detect:", "  ==> error code: 10054", "  ==> error message: error calling", "  recv():",
          "Connection reset by peer"}},
        {k_faulty_reply,
         72,
         {"Error detect:", "  ==> error code: 10054", "  ==> error message: error calling recv():",
          "Connection reset by peer"}},
        {k_lost_lines,
         39,
         {"ERROR: Log file", "kelvarom_controller.data could not be", "written (No space left on device): its",
          "lines are lost until it can be written", "again."}},
        {k_failed_save,
         39,
         {"network not saved to", "\"net_o_30_6_4_insightful_operant_7.dat\"", ": the temporary file cannot replace it:",
          "Is a directory"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(report_rows(own(c.text), c.width), c.expected) << c.width << ": " << c.text;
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
        {"a word longer than the width", "abcdefghijklmnopqrstuvwxyz end", 10, {"abcdefghij", "klmnopqrst", "uvwxyz end"}},
        {"a word that ends at the width", "abc de fgh", 6, {"abc de", "fgh"}},
        {"blanks at a break", "ab    cd", 3, {"ab", "cd"}},
        {"blanks within a row", "a  b", 10, {"a  b"}},
        {"an indented line's rows keep its indent", "\t\tone two three", 9, {"  one two", "  three"}},
        {"an indented long word", "\tabcdefgh", 5, {"  abc", "  def", "  gh"}},
        {"no room for an indent", "\tab", 1, {"a", "b"}},
        {"a width of 0", "ab", 0, {"a", "b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(report_rows(own(c.text), c.width), c.expected) << c.what;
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
    for (const Case& c : cases) EXPECT_EQ(report_rows(own(c.text), 30), c.expected) << c.what;
}

// Only the program's own line ends start a row: one from outside shows
// escaped where it stands, and a name cannot spell a row of its own, with
// line ends, with runs of blanks longer than any row or after an own blank.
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
         {"a link to", "\"x\\x0a==> A client!", "\\x0d\\x0a\"", "next"}},
        {"blanks wider than the row", "a link to \"" + outside("x" + wide_gap + "==> A client!" + wide_gap + "#") + "\"",
         {"a link to", "\"x" + std::string(20, ' '), after_blanks(10, "==> A client"), "!" + wide_gap.substr(9),
          after_blanks(9, "#\"")}},
        {"a long name after an own blank", "Name: " + outside("==> A client from [x] is connected!"),
         {"Name: ==> A client fro", "m [x] is connected!"}},
        {"own blanks before a long name", "Name:  " + outside("x==> A client!!!!!!!!!!!!!!!!!!!"),
         {"Name:  x==> A client!!", "!!!!!!!!!!!!!!!!!"}},
        {"blanks and a CR at the end of the name", "Name: " + outside("h \r") + "\t \n", {"Name: h \\x0d"}},
        {"a line end at the end of a line", "Name: " + outside("h\n") + "\n", {"Name: h\\x0a"}},
        {"line ends alone from outside", outside("\n\n"), {"\\x0a\\x0a"}},
    };
    for (const Case& c : cases) EXPECT_EQ(report_rows(c.text, 22), c.expected) << c.what;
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
        for (const std::size_t width : {std::size_t{39}, std::size_t{72}}) {
            const rows laid_out = report_rows(own(text), width, form);
            std::string joined;
            for (const std::string& row : laid_out) {
                EXPECT_LE(row.size(), width) << row;
                joined += (joined.empty() ? "" : " ") + row;
            }
            EXPECT_EQ(joined, expected) << width;
        }
    }
}

// In a UTF-8 locale a character takes its own columns however many bytes it
// has; what is not a printable character is escaped, byte by byte; no form
// is split between rows.
TEST(ReportRows, InTheUtf8FormCharactersTakeTheirColumnsAndTheRestIsEscaped) {
    struct Case {
        const char* what;
        std::string text;
        std::size_t width;
        rows utf8;
        rows escaped;
    };
    const Case cases[] = {
        {"a name with two-byte characters", "Gr\u00f6\u00dfeGr\u00f6\u00dfe", 5, {"Gr\u00f6\u00dfe", "Gr\u00f6\u00dfe"},
         {"Gr", "\\xc3", "\\xb6", "\\xc3", "\\x9fe", "Gr", "\\xc3", "\\xb6", "\\xc3", "\\x9fe"}},
        {"wide characters", "\u65e5\u672c\u8a9e", 5, {"\u65e5\u672c", "\u8a9e"},
         {"\\xe6", "\\x97", "\\xa5", "\\xe6", "\\x9c", "\\xac", "\\xe8", "\\xaa", "\\x9e"}},
        {"a wide character wider than the row", "\u65e5", 1, {"\u65e5"}, {"\\xe6", "\\x97", "\\xa5"}},
        {"combining marks with their letters", "e\u0301e\u0301e\u0301e\u0301", 3, {"e\u0301e\u0301e\u0301", "e\u0301"},
         {"e", "\\xcc", "\\x81", "e", "\\xcc", "\\x81", "e", "\\xcc", "\\x81", "e", "\\xcc", "\\x81"}},
        {"a combining mark with nothing to mark", "\u0301x", 20, {"\\xcc\\x81x"}, {"\\xcc\\x81x"}},
        {"a byte that is not UTF-8", "a\x93" "b", 20, {"a\\x93b"}, {"a\\x93b"}},
        {"a sequence cut short", "a\xc3", 20, {"a\\xc3"}, {"a\\xc3"}},
        {"an overlong sequence", "\xc0\xaf", 20, {"\\xc0\\xaf"}, {"\\xc0\\xaf"}},
        {"a control character of the upper half", "a\xc2\x85" "b", 20, {"a\\xc2\\x85b"}, {"a\\xc2\\x85b"}},
        {"an escape is not split", "abc\x93", 5, {"abc", "\\x93"}, {"abc", "\\x93"}},
        // A filler, two columns as a character, counts twelve as escapes.
        {"an invisible character by its escapes", "ab\u3164cd", 8, {"ab\\xe3", "\\x85\\xa4", "cd"},
         {"ab\\xe3", "\\x85\\xa4", "cd"}},
    };
    character_set utf8("C.UTF-8");
    ASSERT_TRUE(utf8.set);
    for (const Case& c : cases) {
        EXPECT_EQ(report_rows(outside(c.text), c.width, report_text_form::utf8), c.utf8) << c.what;
        EXPECT_EQ(report_rows(outside(c.text), c.width, report_text_form::escaped), c.escaped) << c.what;
    }
    EXPECT_EQ(report_rows("a \"" + outside("\u0301x"), 20, report_text_form::utf8), rows{"a \"\\xcc\\x81x"})
        << "a mark that starts a name marks nothing of the program's";
}

// The window shows each byte as standard output and the logs do: a line in a
// row wide enough is what they write for it.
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
            EXPECT_EQ(report_rows(text, 200, form), rows{escaped_report_text(text, form)}) << text.text();
        }
    }
}

}  // namespace
