// A report's bytes as the window, standard output and the logs show them.
#include "runtime/report_text.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/character_set.h"

namespace {

using namespace std::string_literals;

// Ordinary text stays byte for byte; every byte from outside that a terminal
// or a reader could take for something else is escaped, in either form.
TEST(ReportText, ControlBytesAndBackslashesAreEscapedAndOrdinaryTextIsKept) {
    struct Case {
        const char* what;
        std::string text;
        std::string escaped;  // a terminal without UTF-8
        std::string utf8;
    };
    const std::string error_report =
        "Error detect: \n\t\t==> error code: 10054\n\t\t==> error message: wrong reply cmd_id\n";
    const std::string progress = "\n\nserver finishes binding process... \n";
    const Case cases[] = {
        {"an error report", error_report, error_report, error_report},
        {"empty lines and a blank at a line's end", progress, progress, progress},
        {"nothing", "", "", ""},
        {"a title and a cleared screen from a link's target", "a link to \"/gone/\x1b]0;TITLE\x07\x1b[2Jx\"",
         "a link to \"/gone/\\x1b]0;TITLE\\x07\\x1b[2Jx\"", "a link to \"/gone/\\x1b]0;TITLE\\x07\\x1b[2Jx\""},
        {"a backslash cannot pass for an escape", "a\\x1b\\", "a\\\\x1b\\\\", "a\\\\x1b\\\\"},
        {"other control bytes", "nul\0 cr\r del\x7f vt\x0b"s, "nul\\x00 cr\\x0d del\\x7f vt\\x0b",
         "nul\\x00 cr\\x0d del\\x7f vt\\x0b"},
        {"a UTF-8 name", "Gr\u00f6\u00dfe", "Gr\\xc3\\xb6\\xc3\\x9fe", "Gr\u00f6\u00dfe"},
        {"a control character of the upper half as UTF-8", "a\xc2\x9b" "2Jb", "a\\xc2\\x9b2Jb", "a\\xc2\\x9b2Jb"},
        {"a control character of the upper half as a byte", "a\x9b" "2Jb", "a\\x9b2Jb", "a\\x9b2Jb"},
        {"combining marks alone and with their letter", "\u0301x e\u0301", "\\xcc\\x81x e\\xcc\\x81",
         "\\xcc\\x81x e\u0301"},
        // Invisible but not marks: a direction override could show the rest
        // of a line reversed, and hidden characters make names look alike.
        {"format characters after a letter", "a\u202eb c\u200bd e\u2067f\ufeff g\U000e0041",
         "a\\xe2\\x80\\xaeb c\\xe2\\x80\\x8bd e\\xe2\\x81\\xa7f\\xef\\xbb\\xbf g\\xf3\\xa0\\x81\\x81",
         "a\\xe2\\x80\\xaeb c\\xe2\\x80\\x8bd e\\xe2\\x81\\xa7f\\xef\\xbb\\xbf g\\xf3\\xa0\\x81\\x81"},
        {"a joiner within a word", "\u0645\u06cc\u200c\u062e",
         "\\xd9\\x85\\xdb\\x8c\\xe2\\x80\\x8c\\xd8\\xae",
         "\u0645\u06cc\u200c\u062e"},
        {"a mark after an escaped format character", "a\u200e\u0301", "a\\xe2\\x80\\x8e\\xcc\\x81",
         "a\\xe2\\x80\\x8e\\xcc\\x81"},
    };
    test_support::character_set utf8("C.UTF-8");
    ASSERT_TRUE(utf8.set);
    for (const Case& c : cases) {
        EXPECT_EQ(escaped_report_text(c.text, report_text_form::escaped), c.escaped) << c.what;
        EXPECT_EQ(escaped_report_text(c.text, report_text_form::utf8), c.utf8) << c.what;
    }
}

}  // namespace
