// The program's reports for the operator: each in "server.log" once, whatever
// shows it (the console, standard output without a terminal); one made
// before the console opens shown in it; every byte of a file name shown,
// whatever the locale, without changing how numbers are written; a report
// laid out again when the terminal's size changes; no line or console row
// that a name spells or pads out reads as the program's own.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tests/program/console_start.h"
#include "tests/support/child_process.h"
#include "tests/support/log_lines.h"
#include "tests/support/program_port.h"
#include "tests/support/robot_simulator.h"
#include "tests/support/simulator_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/tmux_session.h"

namespace {

using namespace std::chrono_literals;
using screen_lines = std::vector<std::string>;
using test_support::connect_when_listening;

constexpr const char* k_net_file = "net_o_30_6_4_insightful_operant_7.dat";
constexpr const char* k_oversized_header = "received header larger than expected (more than 65536 bytes):";

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
    return count;
}

std::string log_failure(const std::string& name, const std::string& reason) {
    return "ERROR: Log file " + name + " could not be opened for write access (" + reason + ").";
}

// A frame whose header is longer than the program takes: a protocol error
// that ends the connection.
testing::AssertionResult oversized_header(test_support::simulator_peer& peer) {
    if (!peer.send_raw(test_support::header_bytes(70000, test_support::sim_wire::run_step, 0))) {
        return testing::AssertionFailure() << "no send";
    }
    if (!peer.wait_for_end(30s)) return testing::AssertionFailure() << "the connection stayed";
    return testing::AssertionSuccess();
}

// The report rows on the screen (from row 6 to the first empty one), each
// from its margin in column 0 on, without its blanks at the end.
std::vector<std::string> report_rows_on(const screen_lines& lines) {
    std::vector<std::string> rows;
    for (std::size_t row = 6; row < lines.size(); ++row) {
        std::string text = lines[row];
        const std::size_t last = text.find_last_not_of(' ');
        if (last == std::string::npos) break;
        text.resize(last + 1);
        rows.push_back(text);
    }
    return rows;
}

// The mark in the margin of a row that begins with text from outside, as
// the README shows it.
constexpr char k_outside_row_mark = '>';

// How many of the report `rows` begin, after their blanks to the eye (plain
// and U+3000), with one of the `forged` lines: those with a blank margin,
// which read as the program's own, or those with the mark.
std::size_t rows_beginning(const std::vector<std::string>& rows, const std::vector<std::string>& forged, char margin) {
    std::size_t count = 0;
    for (const std::string& row : rows) {
        if (row.empty() || row.front() != margin) continue;
        std::string_view text = std::string_view(row).substr(1);
        while (text.starts_with(' ') || text.starts_with("\u3000")) text.remove_prefix(text.front() == ' ' ? 1 : 3);
        count += static_cast<std::size_t>(
            std::any_of(forged.begin(), forged.end(), [&](const std::string& f) { return text.starts_with(f); }));
    }
    return count;
}

// The text without its blanks, tabs and line ends: what a layout in rows
// keeps of it, in order, whatever its width.
std::string shown_characters(const std::string& text) {
    std::string kept;
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') kept += c;
    }
    return kept;
}

// Whether the screen's report rows hold `report` whole (and, with `alone`,
// nothing more) and at least `min_rows` rows.
bool shows_report(const screen_lines& lines, const std::string& report, bool alone = true, std::size_t min_rows = 1) {
    std::string shown;
    const std::vector<std::string> rows = report_rows_on(lines);
    for (const std::string& row : rows) shown += row.substr(1);
    const std::string expected = shown_characters(report);
    shown = shown_characters(shown);
    return rows.size() >= min_rows && (alone ? shown == expected : shown.starts_with(expected));
}

std::string dump(const test_support::tmux_session& tmux) {
    std::string all;
    for (const std::string& line : tmux.screen()) all += line + "\n";
    return all;
}

void end_program(const test_support::tmux_session& tmux) {
    tmux.send_keys("C-c");
    EXPECT_TRUE(tmux.wait_for_screen([&](const screen_lines&) { return tmux.pane_variable("pane_dead") == "1"; }));
}

// Without a terminal reports go to standard output, which a service may
// discard: "server.log" keeps each of them once. That includes the report of
// the data log that cannot be opened, made while "server.log" is still
// held (before it opens), and a faulty reply's and a faulty frame's.
TEST(ProgramReports, WithoutATerminalEachReportIsInTheServerLogOnce) {
    ASSERT_TRUE(test_support::program_port_free());
    test_support::temp_dir dir;
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("kelvarom_controller.data")));
    test_support::child_process program(KV_PROGRAM, {}, dir.path());
    std::string why;
    auto peer = test_support::connect_to_program(program, why);
    ASSERT_TRUE(peer) << why;
    {
        test_support::robot_simulator sim(std::move(peer));
        ASSERT_TRUE(sim.run_step(30s));
        sim.set_reply_fault(test_support::reply_fault::wrong_type);
        ASSERT_TRUE(sim.peer().send_frame(test_support::sim_wire::run_step));
        ASSERT_TRUE(sim.peer().wait_for_end(30s)) << "the faulty reply kept the connection";
    }
    auto faulty = connect_when_listening();
    ASSERT_TRUE(faulty);
    ASSERT_TRUE(oversized_header(*faulty));

    program.send_signal(SIGTERM);
    const test_support::child_result result = program.wait(30s);
    EXPECT_EQ(result.exit_status, 0);
    const std::string log = test_support::read_file(dir.file("server.log"));
    struct Case {
        std::string shown, logged;
    };
    const Case reports[] = {
        {log_failure("kelvarom_controller.data", "Is a directory") + "\n",
         log_failure("kelvarom_controller.data", "Is a directory") + "\r\n"},
        {"Error detect: \n\t\t==> error code: 10054\n\t\t==> error message: wrong reply cmd_id\n",
         "Error detect: \r\n\t\t==> error code: 10054\r\n\t\t==> error message: wrong reply cmd_id\r\n"},
        {std::string(k_oversized_header) + "\n", std::string(k_oversized_header) + "\r\n"},
    };
    for (const Case& report : reports) {
        EXPECT_EQ(count_of(result.output, report.shown), 1u) << report.shown << "\n" << result.output;
        EXPECT_EQ(count_of(log, report.logged), 1u) << report.shown << "\n" << log;
    }
    EXPECT_EQ(count_of(log, "Error detect: "), 2u) << log;
}

// A report made before the console opens (a log that cannot be opened, as
// the server takes its port) is shown in the console's report rows once it
// opens, not hidden under it. Any log but "server.log" itself has its report
// in "server.log".
TEST(ProgramConsoleReports, AReportMadeBeforeTheConsoleOpensIsShownInIt) {
    struct Case {
        const char* what;
        const char* log;
        bool fifo;
        const char* reason;
    };
    const Case cases[] = {
        {"a folder at server.log", "server.log", false, "Is a directory"},
        {"a FIFO nobody reads at the data log's name", "kelvarom_controller.data", true, "No such device or address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<program_test::pane_start> paced =
            program_test::paced_start([&](const test_support::temp_dir& dir) {
                if (c.fifo) {
                    ::mkfifo(dir.file(c.log).c_str(), 0644);
                } else {
                    std::filesystem::create_directory(dir.file(c.log));
                }
                return std::make_unique<test_support::tmux_session>(KV_PROGRAM, dir.path(), 55, 100);
            });
        ASSERT_TRUE(paced);
        const test_support::temp_dir& dir = *paced->dir;
        const test_support::tmux_session& tmux = *paced->tmux;
        if (c.fifo) {
            ASSERT_TRUE(std::filesystem::is_fifo(dir.file(c.log)));
        } else {
            ASSERT_TRUE(std::filesystem::is_directory(dir.file(c.log)));
        }
        EXPECT_TRUE(tmux.wait_for_screen(
            [&](const screen_lines& lines) { return shows_report(lines, log_failure(c.log, c.reason)); }))
            << dump(tmux);
        if (c.fifo) {
            EXPECT_EQ(count_of(test_support::read_file(dir.file("server.log")), log_failure(c.log, c.reason) + "\r\n"),
                      1u);
        }
        end_program(tmux);
    }
}

// Between a conversation's end and the next controller no console is open:
// a faulty frame from another simulator, waiting meanwhile, is reported on
// the terminal as plain lines, logged once, and shown in the next console.
TEST(ProgramConsoleReports, AReportBetweenConversationsIsLoggedAndShownInTheNextConsole) {
    const std::optional<program_test::pane_start> paced =
        program_test::paced_start([&](const test_support::temp_dir& dir) {
            return std::make_unique<test_support::tmux_session>(KV_PROGRAM, dir.path(), 55, 100);
        });
    ASSERT_TRUE(paced);
    const test_support::temp_dir& dir = *paced->dir;
    const test_support::tmux_session& tmux = *paced->tmux;
    auto waiting = connect_when_listening();
    ASSERT_TRUE(waiting);
    {
        auto peer = connect_when_listening();
        ASSERT_TRUE(peer);
        test_support::robot_simulator ending(std::move(peer));
        ASSERT_TRUE(ending.run_step(30s)) << dump(tmux);
        ASSERT_TRUE(ending.end_conversation());
        ASSERT_TRUE(ending.peer().wait_for_end(30s));
    }
    ASSERT_TRUE(oversized_header(*waiting));
    EXPECT_EQ(count_of(test_support::read_file(dir.file("server.log")), k_oversized_header), 1u);

    auto peer = connect_when_listening();
    ASSERT_TRUE(peer);
    test_support::robot_simulator next(std::move(peer));
    ASSERT_TRUE(next.run_step(30s)) << dump(tmux);
    const std::string report = std::string("Error detect: ==> error code: 0 ==> error message: ") + k_oversized_header;
    EXPECT_TRUE(tmux.wait_for_screen([&](const screen_lines& lines) { return shows_report(lines, report, false); }))
        << dump(tmux);
    EXPECT_EQ(count_of(test_support::read_file(dir.file("server.log")), k_oversized_header), 1u);
    end_program(tmux);
}

std::string start_report(const std::string& shown_target) {
    return std::string("network not loaded from \"") + k_net_file + "\": a link to \"" + shown_target +
           "\", whose folder \"/missing\" does not exist; the network starts empty";
}

// A link target's bytes in the start's report, at the narrowest window (40
// columns): a UTF-8 name shows as its characters where the locale is UTF-8
// and escaped where it is not; bytes that are not UTF-8 show escaped. Not
// one is lost at the end of a row: each of the bytes 0x80 to 0xFF carries
// its number after it.
TEST(ProgramConsoleReports, EveryByteOfANameIsShownAtTheNarrowestWindow) {
    std::string all_bytes = "/missing/";
    std::string all_escaped = all_bytes;
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        constexpr char digits[] = "0123456789abcdef";
        all_bytes += static_cast<char>(byte) + std::to_string(byte);
        all_escaped += std::string("\\x") + digits[byte >> 4] + digits[byte & 0xF] + std::to_string(byte);
    }
    struct Case {
        const char* locale;
        std::string target, shown;
    };
    const Case cases[] = {
        {"C.UTF-8", "/missing/Gr\u00f6\u00dfe", "/missing/Gr\u00f6\u00dfe"},
        {"C", "/missing/Gr\u00f6\u00dfe", "/missing/Gr\\xc3\\xb6\\xc3\\x9fe"},
        {"C.UTF-8", all_bytes, all_escaped},
        // A backslash in a name cannot pass for an escape of the program's.
        {"C.UTF-8", "/missing/a\\x41", "/missing/a\\\\x41"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.locale) + ": " + c.shown);
        const std::optional<program_test::pane_start> paced =
            program_test::paced_start([&](const test_support::temp_dir& dir) {
                std::filesystem::create_symlink(c.target, dir.file(k_net_file));
                return std::make_unique<test_support::tmux_session>(std::string("env LC_ALL=") + c.locale + " " + KV_PROGRAM,
                                                                  dir.path(), 55, 40);
            });
        ASSERT_TRUE(paced);
        const test_support::tmux_session& tmux = *paced->tmux;
        EXPECT_TRUE(tmux.wait_for_screen(
            [&](const screen_lines& lines) { return shows_report(lines, start_report(c.shown)); }))
            << dump(tmux);
        end_program(tmux);
    }
}

// The start's report laid out again whenever the terminal's size changes: at
// 40 columns in the rows it then needs, and whole again at 120.
TEST(ProgramConsoleReports, AResizeLaysTheReportOutAgain) {
    const std::optional<program_test::pane_start> paced =
        program_test::paced_start([&](const test_support::temp_dir& dir) {
            std::filesystem::create_directory(dir.file(k_net_file));
            return std::make_unique<test_support::tmux_session>(KV_PROGRAM, dir.path(), 55, 120);
        });
    ASSERT_TRUE(paced);
    const test_support::temp_dir& dir = *paced->dir;
    const test_support::tmux_session& tmux = *paced->tmux;
    ASSERT_TRUE(std::filesystem::is_directory(dir.file(k_net_file)));
    const std::string report =
        std::string("network not loaded from \"") + k_net_file + "\": not a regular file; the network starts empty";
    EXPECT_TRUE(tmux.wait_for_screen([&](const screen_lines& lines) { return shows_report(lines, report); }))
        << dump(tmux);
    tmux.resize(55, 40);
    EXPECT_TRUE(tmux.wait_for_screen([&](const screen_lines& lines) { return shows_report(lines, report, true, 4); }))
        << dump(tmux);
    tmux.resize(55, 120);
    EXPECT_TRUE(tmux.wait_for_screen([&](const screen_lines& lines) { return shows_report(lines, report); }))
        << dump(tmux);
    end_program(tmux);
}

// With the console's character set taken from the user's locale, numbers
// keep their decimal point in a locale whose decimal point is a comma: in
// the texts sent to the simulator, the test series and the data log. The
// locale is built for the test (from the system's locale sources).
TEST(ProgramConsoleReports, ALocaleWithADecimalCommaChangesNoNumber) {
    test_support::temp_dir locales;
    const std::string locale_dir = locales.file("de_DE.UTF-8");
    test_support::run_child("/usr/bin/localedef", {"-i", "de_DE", "-f", "UTF-8", locale_dir}, locales.path());
    if (!std::filesystem::exists(locale_dir + "/LC_NUMERIC")) {
        GTEST_SKIP() << "no locale with a decimal comma could be built (localedef, de_DE sources)";
    }
    const std::optional<program_test::pane_start> paced =
        program_test::paced_start([&](const test_support::temp_dir& dir) {
            std::filesystem::create_symlink("/missing/Gr\u00f6\u00dfe", dir.file(k_net_file));
            return std::make_unique<test_support::tmux_session>("env LOCPATH=" + locales.path() + " LC_ALL=de_DE.UTF-8 " + KV_PROGRAM,
                                                              dir.path(), 55, 100);
        });
    ASSERT_TRUE(paced);
    const test_support::temp_dir& dir = *paced->dir;
    const test_support::tmux_session& tmux = *paced->tmux;
    // The locale is in force: the name shows as its characters.
    ASSERT_TRUE(tmux.wait_for_screen(
        [&](const screen_lines& lines) { return shows_report(lines, start_report("/missing/Gr\u00f6\u00dfe")); }))
        << dump(tmux);

    auto peer = connect_when_listening();
    ASSERT_TRUE(peer);
    test_support::robot_simulator sim(std::move(peer));
    ASSERT_TRUE(sim.send_operator_command(6));  // the level up by 0.01
    for (int step = 0; step < 15; ++step) ASSERT_TRUE(sim.run_step(30s)) << step;

    const std::regex comma("[0-9],[0-9]");
    const std::regex point("[0-9]\\.[0-9]");
    std::size_t predictions = 0;
    for (const std::string& text : sim.texts()) {
        if (text.find("TURN_LEFT = ") == std::string::npos) continue;
        ++predictions;
        EXPECT_TRUE(std::regex_search(text, point)) << text;
        EXPECT_FALSE(std::regex_search(text, comma)) << text;
    }
    EXPECT_GT(predictions, 0u);
    const std::string series = test_support::read_file(dir.file_starting_with("testseries "));
    EXPECT_TRUE(std::regex_search(series, point)) << series;
    EXPECT_FALSE(std::regex_search(series, comma)) << series;
    const std::string data = test_support::read_file(dir.file("kelvarom_controller.data"));
    EXPECT_FALSE(std::regex_search(data, comma)) << data;
    end_program(tmux);
}

// A link target that a user or a peer chose, with terminal controls in it:
// it sets the terminal's title and clears the screen if written raw.
constexpr const char* k_hostile_target = "/gone/\x1b]0;TITLE\x07\x1b[2Jx";
constexpr const char* k_hostile_target_shown = "/gone/\\x1b]0;TITLE\\x07\\x1b[2Jx";

std::string hostile_report(const char* ending) {
    return std::string("network not loaded from \"") + k_net_file + "\": a link to \"" + k_hostile_target_shown +
           "\", whose folder \"/gone\" does not exist; " + ending;
}

bool has_control_bytes(const std::string& text) {
    return text.find('\x1b') != std::string::npos || text.find('\x07') != std::string::npos;
}

// Without a terminal the start's report and the load button's go to
// standard output, and the network file's lines on both loads to
// "server.log": each shows the target's control bytes escaped, and none of
// them is written raw. The rest of each text is as it always was.
// What a run without a terminal leaves with `target` at the network file's
// name: a start, a click of the load button and a SIGTERM, in `locale`
// (null: the test's environment).
struct loads_seen {
    std::string output, log;
};

void start_and_load(const std::string& target, const char* locale, loads_seen& seen) {
    ASSERT_TRUE(test_support::program_port_free());
    test_support::temp_dir dir;
    std::filesystem::create_symlink(target, dir.file(k_net_file));
    const std::vector<std::string> in_locale{std::string("LC_ALL=") + (locale != nullptr ? locale : ""), KV_PROGRAM};
    test_support::child_process program(locale != nullptr ? "/usr/bin/env" : KV_PROGRAM,
                                        locale != nullptr ? in_locale : std::vector<std::string>{}, dir.path());
    std::string why;
    auto peer = test_support::connect_to_program(program, why);
    ASSERT_TRUE(peer) << why;
    {
        test_support::robot_simulator sim(std::move(peer));
        sim.set_button("button_load.click", 1);
        ASSERT_TRUE(sim.run_step(30s));
        sim.set_button("button_load.click", 0);
        ASSERT_TRUE(sim.run_step(30s));
    }
    program.send_signal(SIGTERM);
    const test_support::child_result result = program.wait(30s);
    EXPECT_EQ(result.exit_status, 0);
    seen = {result.output, test_support::read_file(dir.file("server.log"))};
}

TEST(ProgramReports, ANamesControlBytesReachNeitherStandardOutputNorTheLogRaw) {
    loads_seen seen;
    ASSERT_NO_FATAL_FAILURE(start_and_load(k_hostile_target, nullptr, seen));
    EXPECT_FALSE(has_control_bytes(seen.output)) << seen.output;
    EXPECT_FALSE(has_control_bytes(seen.log)) << seen.log;
    for (const char* ending : {"the network starts empty\n", "the network in memory is kept\n"}) {
        EXPECT_EQ(count_of(seen.output, hostile_report(ending)), 1u) << seen.output;
    }
    EXPECT_EQ(count_of(seen.log, std::string("network file \"") + k_net_file + "\": not loaded (a link to \"" +
                                     k_hostile_target_shown + "\", whose folder \"/gone\" does not exist)"),
              2u)
        << seen.log;
}

// A link target that spells the program's own lines across a line feed and
// the Unicode line and paragraph separators, as a hostile user may leave it
// at the network file's name.
const std::string k_forging_target = std::string("x\", which does not exist), the network starts empty\n") +
                                     "network file \"" + k_net_file +
                                     "\": loaded\u2028==> A client from [trusted-host-0] is connected!\u2029#";
const std::string k_forging_target_shown = std::string("x\", which does not exist), the network starts empty\\x0a") +
                                           "network file \"" + k_net_file +
                                           "\": loaded\\xe2\\x80\\xa8==> A client from [trusted-host-0] is "
                                           "connected!\\xe2\\x80\\xa9#";

// The lines that the target spells.
const std::vector<std::string> k_forged_lines = {std::string("network file \"") + k_net_file + "\": loaded",
                                                 "==> A client from [trusted-host-0]", "#"};

// How many of `lines` begin with a line that the target spells.
std::size_t forged_lines(const std::vector<std::string>& lines) {
    std::size_t count = 0;
    for (const std::string& line : lines) {
        count += static_cast<std::size_t>(std::any_of(k_forged_lines.begin(), k_forged_lines.end(),
                                                      [&](const std::string& f) { return line.starts_with(f); }));
    }
    return count;
}

// Without a terminal, in the C and a UTF-8 locale: the start's report and
// the load button's on standard output, and the network file's lines on
// both loads in "server.log", each whole on its one line, the target's line
// ends escaped; no line of either begins with a line that the target spells.
TEST(ProgramReports, ALinkTargetSpellsNoLineOfTheProgramsOwn) {
    const std::string reason = "a link to \"" + k_forging_target_shown + "\", which does not exist";
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        loads_seen seen;
        ASSERT_NO_FATAL_FAILURE(start_and_load(k_forging_target, locale, seen));
        EXPECT_EQ(forged_lines(test_support::reader_lines(seen.output)), 0u) << seen.output;
        EXPECT_EQ(forged_lines(test_support::reader_lines(seen.log)), 0u) << seen.log;
        for (const char* ending : {"; the network starts empty\n", "; the network in memory is kept\n"}) {
            const std::string line =
                std::string("\nnetwork not loaded from \"") + k_net_file + "\": " + reason + ending;
            EXPECT_EQ(count_of(seen.output, line), 1u) << seen.output;
        }
        for (const char* ending : {"), the network starts empty\r\n", "), the network in memory is kept\r\n"}) {
            const std::string line =
                std::string("\r\nnetwork file \"") + k_net_file + "\": not loaded (" + reason + ending;
            EXPECT_EQ(count_of(seen.log, line), 1u) << seen.log;
        }
    }
}

// In the console, in the C and a UTF-8 locale: the start's report and the
// load button's show the target's line ends escaped, and no report row
// begins with a line that the target spells.
TEST(ProgramConsoleReports, ALinkTargetSpellsNoRowOfTheProgramsOwn) {
    const std::string reason = "a link to \"" + k_forging_target_shown + "\", which does not exist";
    for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        const std::optional<program_test::pane_start> paced =
            program_test::paced_start([&](const test_support::temp_dir& dir) {
                std::filesystem::create_symlink(k_forging_target, dir.file(k_net_file));
                return std::make_unique<test_support::tmux_session>(std::string("env LC_ALL=") + locale + " " + KV_PROGRAM,
                                                                  dir.path(), 55, 120);
            });
        ASSERT_TRUE(paced);
        const test_support::tmux_session& tmux = *paced->tmux;
        const auto expect_shown = [&](const char* ending) {
            const std::string report =
                std::string("network not loaded from \"") + k_net_file + "\": " + reason + ending;
            EXPECT_TRUE(tmux.wait_for_screen([&](const screen_lines& lines) { return shows_report(lines, report); }))
                << dump(tmux);
            EXPECT_EQ(rows_beginning(report_rows_on(tmux.screen()), k_forged_lines, ' '), 0u) << dump(tmux);
        };
        expect_shown("; the network starts empty");
        auto peer = connect_when_listening();
        ASSERT_TRUE(peer);
        test_support::robot_simulator sim(std::move(peer));
        sim.set_button("button_load.click", 1);
        ASSERT_TRUE(sim.run_step(30s));
        sim.set_button("button_load.click", 0);
        ASSERT_TRUE(sim.run_step(30s));
        expect_shown("; the network in memory is kept");
        end_program(tmux);
    }
}

// A link target whose blanks to the eye bring an error report's lines to
// the starts of the console's rows at 80 columns (a window of 73, its text
// from column 1 on): the target starts a row after its opening quote, and
// `first` blanks take it to that row's end; the lines after it are padded
// to theirs.
std::string padded_target(const std::string& blank, std::size_t blank_columns, std::size_t first) {
    constexpr std::size_t k_text_columns = 72;
    const auto to_the_end = [&](const std::string& line) {
        std::string padded = line;
        for (std::size_t c = line.size(); c + blank_columns <= k_text_columns; c += blank_columns) padded += blank;
        return padded;
    };
    std::string target = "/nonexistent/x";
    for (std::size_t i = 0; i < first; ++i) target += blank;
    return target + to_the_end("Error detect:") + to_the_end("  ==> error code: 10054") +
           "  ==> error message: wrong reply cmd_id";
}

const std::vector<std::string> k_error_report_lines = {"Error detect:", "==> error code: 10054",
                                                       "==> error message: wrong reply cmd_id"};

// In the console of an 80 x 60 terminal, in the C and a UTF-8 locale: link
// targets padded with plain blanks that exactly fill the row, fall one short
// of it or run one past it, and with U+3000, shown at the start and on the
// load button after each change of the link. Each report is shown whole; no
// row with the blank margin of the program's own rows begins with a line of
// the error report, and where the blanks fill the row exactly, the rows
// that begin with them carry the mark.
TEST(ProgramConsoleReports, ALinkTargetsBlanksBeginNoRowOfTheProgramsOwn) {
    struct Case {
        std::string blank;
        std::size_t blank_columns, first;
    };
    constexpr std::size_t k_filling = 57;
    const Case cases[] = {{" ", 1, k_filling},        {" ", 1, 53}, {" ", 1, k_filling - 1}, {" ", 1, k_filling + 1},
                          {"\u3000", 2, k_filling / 2}, {"\u3000", 2, k_filling / 2 + 1}};
    for (const std::string locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        const auto link_in = [&](const test_support::temp_dir& dir, const Case& c) {
            std::filesystem::remove(dir.file(k_net_file));
            std::filesystem::create_symlink(padded_target(c.blank, c.blank_columns, c.first), dir.file(k_net_file));
        };
        const std::optional<program_test::pane_start> paced =
            program_test::paced_start([&](const test_support::temp_dir& dir) {
                link_in(dir, cases[0]);
                return std::make_unique<test_support::tmux_session>("env LC_ALL=" + locale + " " + KV_PROGRAM, dir.path(), 60, 80);
            });
        ASSERT_TRUE(paced);
        const test_support::temp_dir& dir = *paced->dir;
        const test_support::tmux_session& tmux = *paced->tmux;
        const auto link_to = [&](const Case& c) { link_in(dir, c); };
        const auto expect_shown = [&](const Case& c, const char* ending) {
            std::string shown = padded_target(c.blank == " " ? " " : locale == "C" ? "\\xe3\\x80\\x80" : c.blank,
                                              c.blank_columns, c.first);
            const std::string report = std::string("network not loaded from \"") + k_net_file + "\": a link to \"" +
                                       shown + "\", whose folder \"/nonexistent\" does not exist" + ending;
            EXPECT_TRUE(tmux.wait_for_screen([&](const screen_lines& lines) { return shows_report(lines, report); }))
                << dump(tmux);
            const std::vector<std::string> rows = report_rows_on(tmux.screen());
            EXPECT_EQ(rows_beginning(rows, k_error_report_lines, ' '), 0u) << dump(tmux);
            if (c.first == k_filling) {
                EXPECT_EQ(rows_beginning(rows, k_error_report_lines, k_outside_row_mark), 3u) << dump(tmux);
            }
        };
        expect_shown(cases[0], "; the network starts empty");
        auto peer = connect_when_listening();
        ASSERT_TRUE(peer);
        test_support::robot_simulator sim(std::move(peer));
        for (const Case& c : cases) {
            SCOPED_TRACE(c.first);
            link_to(c);
            sim.set_button("button_load.click", 1);
            ASSERT_TRUE(sim.run_step(30s));
            sim.set_button("button_load.click", 0);
            ASSERT_TRUE(sim.run_step(30s));
            expect_shown(c, "; the network in memory is kept");
        }
        end_program(tmux);
    }
}

// In a terminal too small for the console the report is printed there: the
// terminal's title stays and nothing printed before it is cleared away.
TEST(ProgramConsoleReports, ANamesControlBytesDoNotReachATerminalWithoutTheConsole) {
    const std::optional<program_test::pane_start> paced =
        program_test::paced_start([&](const test_support::temp_dir& dir) {
            std::filesystem::create_symlink(k_hostile_target, dir.file(k_net_file));
            return std::make_unique<test_support::tmux_session>(KV_PROGRAM, dir.path(), 30, 100);
        });
    ASSERT_TRUE(paced);
    const test_support::tmux_session& tmux = *paced->tmux;
    const std::string shown = shown_characters(hostile_report("the network starts empty"));
    EXPECT_TRUE(tmux.wait_for_screen([&](const screen_lines& lines) {
        std::string all;
        for (const std::string& line : lines) all += line;
        return shown_characters(all).find(shown) != std::string::npos;
    })) << dump(tmux);
    const screen_lines lines = tmux.screen();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "my localhost (server) information:"), lines.end()) << dump(tmux);
    EXPECT_NE(tmux.pane_variable("pane_title"), "TITLE");
    end_program(tmux);
}

}  // namespace
