// Reports laid out whole in the console's width.
#include "controller/report_rows.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using rows = std::vector<std::string>;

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
        EXPECT_EQ(report_rows(c.text, c.width), c.expected) << c.width << ": " << c.text;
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
    for (const Case& c : cases) EXPECT_EQ(report_rows(c.text, c.width), c.expected) << c.what;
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
        {"control characters", std::string("a\x07" "b\x1b" "c\x7f"), {"a b c"}},
        {"an indent of blanks", "   x", {"  x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(report_rows(c.text, 30), c.expected) << c.what;
}

}  // namespace
