// A report's bytes as the window, standard output and the logs show them.
#include "runtime/report_text.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/character_set.h"
#include "tests/support/report_text_printer.h"

namespace {

using namespace std::string_literals;

struct Case {
    const char* what;
    report_text text;
    std::string escaped;  // a terminal without UTF-8
    std::string utf8;
};

void expect_shown(const std::vector<Case>& cases) {
    test_support::character_set utf8("C.UTF-8");
    ASSERT_TRUE(utf8.set);
    for (const Case& c : cases) {
        EXPECT_EQ(escaped_report_text(c.text, report_text_form::escaped), c.escaped) << c.what;
        EXPECT_EQ(escaped_report_text(c.text, report_text_form::utf8), c.utf8) << c.what;
    }
}

// Ordinary text stays byte for byte; every byte from outside that a terminal
// or a reader could take for something else is escaped, in either form.
TEST(ReportText, ControlBytesAndBackslashesAreEscapedAndOrdinaryTextIsKept) {
    const std::string error_report =
        "Error detect: \n\t\t==> error code: 10054\n\t\t==> error message: wrong reply cmd_id\n";
    const std::string progress = "\n\nserver finishes binding process... \n";
    expect_shown({
        {"an error report", own(error_report), error_report, error_report},
        {"empty lines and a blank at a line's end", own(progress), progress, progress},
        {"nothing", report_text(), "", ""},
        {"a title and a cleared screen from a link's target",
         "a link to \"" + outside("/gone/\x1b]0;TITLE\x07\x1b[2Jx") + "\"",
         "a link to \"/gone/\\x1b]0;TITLE\\x07\\x1b[2Jx\"", "a link to \"/gone/\\x1b]0;TITLE\\x07\\x1b[2Jx\""},
        {"a backslash cannot pass for an escape", outside("a\\x1b\\"), "a\\\\x1b\\\\", "a\\\\x1b\\\\"},
        {"other control bytes", outside("nul\0 cr\r del\x7f vt\x0b"s), "nul\\x00 cr\\x0d del\\x7f vt\\x0b",
         "nul\\x00 cr\\x0d del\\x7f vt\\x0b"},
        {"a UTF-8 name", outside("Gr\u00f6\u00dfe"), "Gr\\xc3\\xb6\\xc3\\x9fe", "Gr\u00f6\u00dfe"},
        {"a control character of the upper half as UTF-8", outside("a\xc2\x9b" "2Jb"), "a\\xc2\\x9b2Jb",
         "a\\xc2\\x9b2Jb"},
        {"a control character of the upper half as a byte", outside("a\x9b" "2Jb"), "a\\x9b2Jb", "a\\x9b2Jb"},
        {"combining marks alone and with their letter", outside("\u0301x e\u0301"), "\\xcc\\x81x e\\xcc\\x81",
         "\\xcc\\x81x e\u0301"},
        // Invisible but not marks: a direction override could show the rest
        // of a line reversed, and hidden characters make names look alike.
        {"format characters after a letter", outside("a\u202eb c\u200bd e\u2067f\ufeff g\U000e0041"),
         "a\\xe2\\x80\\xaeb c\\xe2\\x80\\x8bd e\\xe2\\x81\\xa7f\\xef\\xbb\\xbf g\\xf3\\xa0\\x81\\x81",
         "a\\xe2\\x80\\xaeb c\\xe2\\x80\\x8bd e\\xe2\\x81\\xa7f\\xef\\xbb\\xbf g\\xf3\\xa0\\x81\\x81"},
        {"a joiner within a word", outside("\u0645\u06cc\u200c\u062e"),
         "\\xd9\\x85\\xdb\\x8c\\xe2\\x80\\x8c\\xd8\\xae", "\u0645\u06cc\u200c\u062e"},
        {"a mark after an escaped format character", outside("a\u200e\u0301"), "a\\xe2\\x80\\x8e\\xcc\\x81",
         "a\\xe2\\x80\\x8e\\xcc\\x81"},
    });
}

// Only the program's own words break a report into lines: whatever a
// terminal, a log viewer or an editor takes for a line's end shows escaped
// where it came from outside, so that a name cannot spell a line of the
// program's.
TEST(ReportText, ALineEndFromOutsideIsEscapedAndTheOwnLinesStay) {
    const std::string forged = "x\", which does not exist\nnetwork file \"net.dat\": loaded\n==> A client!\n";
    expect_shown({
        {"the own line ends", "Error detect: \n\t\t==> error code: 0\n", "Error detect: \n\t\t==> error code: 0\n",
         "Error detect: \n\t\t==> error code: 0\n"},
        {"a line feed", "a link to \"" + outside(forged) + "\"\n",
         "a link to \"x\", which does not exist\\x0anetwork file \"net.dat\": loaded\\x0a==> A client!\\x0a\"\n",
         "a link to \"x\", which does not exist\\x0anetwork file \"net.dat\": loaded\\x0a==> A client!\\x0a\"\n"},
        {"line ends at the edges of the outside text", "[" + outside("\nname\n") + "]\n" + outside("\n"),
         "[\\x0aname\\x0a]\n\\x0a", "[\\x0aname\\x0a]\n\\x0a"},
        {"a line feed alone from outside, between own line ends", "a\n" + outside("\n") + "\nb",
         "a\n\\x0a\nb", "a\n\\x0a\nb"},
        {"a carriage return, a vertical tab, a form feed", outside("a\rb\x0b" "c\x0c" "d"),
         "a\\x0db\\x0bc\\x0cd", "a\\x0db\\x0bc\\x0cd"},
        {"next line, the line and the paragraph separators",
         outside("a\u0085b\u2028c\u2029d"), "a\\xc2\\x85b\\xe2\\x80\\xa8c\\xe2\\x80\\xa9d",
         "a\\xc2\\x85b\\xe2\\x80\\xa8c\\xe2\\x80\\xa9d"},
        {"a mark after an escaped line end", outside("a\n\u0301"), "a\\x0a\\xcc\\x81", "a\\x0a\\xcc\\x81"},
        {"outside text in pieces", "a" + outside("b\n") + outside("c") + "\n" + outside("d\n"),
         "ab\\x0ac\nd\\x0a", "ab\\x0ac\nd\\x0a"},
        {"a mark that starts outside text marks nothing of the program's", "\"" + outside("\u0301x") + "\"",
         "\"\\xcc\\x81x\"", "\"\\xcc\\x81x\""},
        {"a character cut short by its outside part", outside("a\xc3") + own("\xa9" "b"), "a\\xc3\\xa9b", "a\\xc3\\xa9b"},
    });
}

// A part of a report (what is kept for a window, cut to a bound) keeps what
// came from outside, and so does a report put together from parts.
TEST(ReportText, PartsKeepWhatCameFromOutside) {
    const report_text text = "own\n" + outside("out\nside") + "\nown" + outside("\n");
    EXPECT_EQ(text.find_line_end(), 3u);
    EXPECT_EQ(text.find_line_end(4), 12u);
    EXPECT_EQ(text.find_line_end(13), std::string::npos);
    EXPECT_FALSE(text.ends_line());
    EXPECT_TRUE((text + "\n").ends_line());
    EXPECT_EQ(text.substr(6, 4), outside("t\nsi"));
    EXPECT_EQ(text.substr(10), outside("de") + "\nown" + outside("\n"));
    EXPECT_EQ(escaped_report_text(text.substr(0, 8), report_text_form::escaped), "own\nout\\x0a");
    EXPECT_EQ(outside("a") + outside("b"), outside("ab"));
    EXPECT_NE(outside("ab"), own("ab"));
}

// A report made from a literal keeps the literal's bytes where they are: it
// is the same text as own() of them, and its parts, sums and copies are as
// any other text's.
TEST(ReportText, ALiteralIsOwnText) {
    const report_text literal = "ab\ncd";
    EXPECT_EQ(literal, own("ab\ncd"));
    EXPECT_NE(literal, outside("ab\ncd"));
    EXPECT_EQ(report_text(""), own(""));
    EXPECT_EQ(literal.find_line_end(), 2u);
    EXPECT_EQ(literal.substr(1, 3), own("b\nc"));
    report_text sum = literal;
    sum += outside("x");
    sum += "!";
    EXPECT_EQ(sum, own("ab\ncd") + outside("x") + own("!"));
    EXPECT_EQ(sum.outside_ranges(), (std::vector<report_text::range>{{5, 6}}));
    EXPECT_EQ(literal.text(), "ab\ncd");
}

// In a UTF-8 locale, every character that Unicode lists as default-ignorable
// or as a format character shows as its bytes' escapes: a filler shows as a
// blank, the others take no column and would join the letter before them
// unseen. The joiners, the variation selectors and the visible signs before
// numbers stay with their text.
TEST(ReportText, InvisibleCharactersAreEscapedButJoinersAndSelectorsStay) {
    struct Character {
        const char* what;
        std::string bytes;
        bool escaped;
    };
    const Character characters[] = {
        {"soft hyphen U+00AD", "\u00ad", true},
        {"combining grapheme joiner U+034F", "\u034f", true},
        {"Hangul choseong filler U+115F", "\u115f", true},
        {"Hangul jungseong filler U+1160", "\u1160", true},
        {"Khmer vowel inherent U+17B4", "\u17b4", true},
        {"Khmer vowel inherent U+17B5", "\u17b5", true},
        {"Mongolian vowel separator U+180E", "\u180e", true},
        {"word joiner U+2060", "\u2060", true},
        {"reserved U+2065", "\xe2\x81\xa5", true},
        {"nominal digit shapes U+206F", "\u206f", true},
        {"Hangul filler U+3164", "\u3164", true},
        {"halfwidth Hangul filler U+FFA0", "\uffa0", true},
        {"reserved U+FFF0", "\xef\xbf\xb0", true},
        {"reserved U+FFF8", "\xef\xbf\xb8", true},
        {"interlinear annotation anchor U+FFF9", "\ufff9", true},
        {"shorthand format letter overlap U+1BCA0", "\U0001bca0", true},
        {"musical symbol begin beam U+1D173", "\U0001d173", true},
        {"reserved U+E0000", "\xf3\xa0\x80\x80", true},
        {"reserved U+E0FFF", "\xf3\xa0\xbf\xbf", true},
        {"zero width non-joiner U+200C", "\u200c", false},
        {"zero width joiner U+200D", "\u200d", false},
        {"Mongolian free variation selector U+180B", "\u180b", false},
        {"Mongolian free variation selector U+180F", "\u180f", false},
        {"variation selector U+FE0F", "\ufe0f", false},
        {"variation selector U+E0100", "\U000e0100", false},
    };
    test_support::character_set utf8("C.UTF-8");
    ASSERT_TRUE(utf8.set);
    for (const Character& c : characters) {
        std::string escapes;
        for (const char byte : c.bytes) {
            constexpr char digits[] = "0123456789abcdef";
            const auto value = static_cast<unsigned char>(byte);
            escapes += std::string("\\x") + digits[value >> 4] + digits[value & 0xF];
        }
        // After a letter, as they would join it; a Mongolian letter for its
        // own selectors.
        const std::string letter = c.bytes.starts_with("\u180b") || c.bytes.starts_with("\u180f") ? "\u1820" : "a";
        const std::string expected = letter + (c.escaped ? escapes : c.bytes) + "b";
        EXPECT_EQ(escaped_report_text(outside(letter + c.bytes + "b"), report_text_form::utf8), expected) << c.what;
    }
    // Visible before a number: shown, as the locale counts it.
    EXPECT_EQ(escaped_report_text(outside("\u0600" "1"), report_text_form::utf8), "\u0600" "1");
    // A mark after an escaped one marks no escape.
    EXPECT_EQ(escaped_report_text(outside("a\u17b4\u0301"), report_text_form::utf8), "a\\xe1\\x9e\\xb4\\xcc\\x81");
}

// A wrap counts an escaped character by its escapes: a filler that would
// take two columns takes twelve.
TEST(ReportText, AnEscapedCharacterTakesTheColumnsOfItsEscapes) {
    test_support::character_set utf8("C.UTF-8");
    ASSERT_TRUE(utf8.set);
    std::vector<std::size_t> columns;
    for (const report_piece& piece : report_pieces(outside("a\u3164\u00e9"), report_text_form::utf8)) {
        columns.push_back(piece.columns);
    }
    EXPECT_EQ(columns, (std::vector<std::size_t>{1, 4, 4, 4, 1}));
}

}  // namespace
