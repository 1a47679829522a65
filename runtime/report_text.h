// A report's text, and how its bytes are shown, the same wherever it is
// written: in the console window, on standard output and in the logs. Text
// from outside (a path, a link's target, a peer's name, the system's words)
// must not reach a terminal or a log as control bytes, pass for an escape
// that the program made, or end a line: only the program's own words break
// a report into lines.
//
// A report_text knows which of its bytes came from outside. It is made only
// from the program's own literals, from own() and from outside(): a string
// put together at run time must say which it is, so that outside text
// cannot slip into a report as the program's own.
//
// Printable ASCII is shown as itself, and so are blanks, tabs and the own
// text's line ends; a backslash as \\; in the utf8 form, valid UTF-8
// characters that the locale can print as those characters, and a combining
// mark with the character before it; every other byte (a control
// character, a line end from outside, an invisible character, a byte that
// is not UTF-8, every byte above 0x7F in the escaped form) as \x and two hex
// digits. Ordinary text is thus kept byte for byte. The invisible
// characters are those Unicode lists as default-ignorable or as format
// characters, but for the joiners and variation selectors, which change the
// character before them, and the visible signs that stand before numbers
// (taken from Unicode's data at build time).
//
// The utf8 form needs the UTF-8 LC_CTYPE it reads the characters' widths
// from; the caller does not change LC_CTYPE meanwhile. Any thread.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class report_text {
public:
    // A part of text() that came from outside: bytes [begin, end).
    struct range {
        std::size_t begin = 0;
        std::size_t end = 0;
        bool operator==(const range&) const = default;
    };

    report_text() = default;
    // The program's own words as its code spells them: a string literal, or
    // a constexpr array of static storage, whose bytes are known when the
    // program is compiled and last as long as it runs. Nothing else passes:
    // a buffer's bytes, or the address of an array that does not last, is
    // no constant expression, however the array is named, converted or
    // passed on, and the call is refused. So a literal is given here
    // directly, never through a function's or a template's parameter.
    //
    // clang 14 leaves this call, unchecked, to the running program where it
    // initialises a member by default or a variable at namespace or class
    // scope that is not constant: so the array must be readable when
    // compiling, and a build that would still make the call fails. A
    // member's default initialiser names the type instead:
    // `report_text line = report_text("words");`.
    template <std::size_t N>
    consteval report_text(const char (&own_words)[N])
#if defined(__clang__)
        __attribute__((diagnose_if(!__builtin_constant_p(__builtin_strlen(own_words)),
                                   "no constant expression: the program's own words are a literal or a constexpr array",
                                   "error")))
#endif
        : literal_(own_words, std::char_traits<char>::length(own_words)) {
#if defined(__clang__)
        if (!__builtin_is_constant_evaluated()) literal_made_at_run_time();
#endif
    }
    // A buffer filled at run time is no literal: own() or outside() says
    // what it holds. An array that ends with the expression (moved, or a
    // temporary) is none either.
    template <std::size_t N>
    report_text(char (&buffer)[N]) = delete;
    template <std::size_t N>
    report_text(char (&&buffer)[N]) = delete;
    template <std::size_t N>
    report_text(const char (&&buffer)[N]) = delete;

    report_text& operator+=(const report_text& more);
    // The same bytes, from outside at the same places.
    bool operator==(const report_text& other) const { return text() == other.text() && outside_ == other.outside_; }

    // Valid while this report_text lives unchanged.
    std::string_view text() const noexcept { return held_ ? std::string_view(*held_) : literal_; }
    // In order, apart and never empty.
    const std::vector<range>& outside_ranges() const noexcept { return outside_; }
    bool empty() const noexcept { return text().empty(); }
    std::size_t size() const noexcept { return text().size(); }

    // The bytes from `first` on, at most `count`, each as it came.
    report_text substr(std::size_t first, std::size_t count = std::string::npos) const;
    // The first '\n' of the own text at or after `from`: a line's end; npos
    // when there is none.
    std::size_t find_line_end(std::size_t from = 0) const;
    // Whether its last byte ends a line.
    bool ends_line() const { return !empty() && find_line_end(size() - 1) != std::string::npos; }

    friend report_text own(std::string text);
    friend report_text outside(std::string_view text);

private:
    // Never defined: a call left in the program fails its build.
    [[gnu::error("report_text from an array whose bytes were not checked when compiling: "
                 "write report_text(\"words\")")]] static void literal_made_at_run_time();

    // The text: held_ when it was put together at run time, else the
    // literal's bytes, which a constant expression can point to but cannot
    // copy into a string that outlasts it.
    std::string_view literal_;
    std::optional<std::string> held_;
    std::vector<range> outside_;
};

report_text operator+(report_text first, const report_text& second);

// Writes `text` to `out`: to a log (a stream on a log_file_buffer,
// runtime/log_file_buffer.h) with its outside parts kept as such, so that
// the log shows their line ends escaped; to any other stream as its bytes.
std::ostream& operator<<(std::ostream& out, const report_text& text);

// Text the program made itself at run time: its numbers, its tables, its
// fixed names.
report_text own(std::string text);
// Text the program did not write: a path, a link's target, a peer's or the
// host's name, the system's words, anything read from a file or the wire.
report_text outside(std::string_view text);

enum class report_text_form {
    escaped,  // only printable ASCII as itself: a terminal without UTF-8
    utf8,     // UTF-8 characters as themselves
};

// The form for the terminal: utf8 when LC_CTYPE's character set is UTF-8.
report_text_form report_text_form_of_locale();

// One thing shown for the bytes at a place of a line: a character as
// itself, a byte's escape, or a blank (a blank or a tab, as it is), the
// columns it takes on a screen, and whether its bytes came from outside.
struct report_piece {
    std::string bytes;
    std::size_t columns = 0;
    enum kind_t { character, escape, blank } kind = character;
    bool outside = false;
};

// The pieces of one line without its own line end (a line end from outside
// is an escape), every byte in one of them. No piece holds bytes of both
// the own text and the outside text: a combining mark that starts an
// outside part marks nothing of the program's.
std::vector<report_piece> report_pieces(const report_text& line, report_text_form form);

// `text` as it is shown: each line's pieces, the own line ends as they are.
std::string escaped_report_text(const report_text& text, report_text_form form);
// In the form of the locale.
std::string escaped_report_text(const report_text& text);
