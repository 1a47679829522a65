#include "runtime/console_report.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/standard_descriptors.h"
#include "runtime/my_exception.h"

#include "tests/support/child_process.h"
#include "tests/support/pipe_ends.h"
#include "tests/support/report_text_printer.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;

using test_support::pipe_ends;

// Descriptor 1 elsewhere until restore(). GoogleTest prints a failure to
// standard output at once, so a test asserts nothing while it is elsewhere.
class standard_output_to {
public:
    explicit standard_output_to(int fd) {
        std::fflush(stdout);
        saved = ::dup(STDOUT_FILENO);
        ::dup2(fd, STDOUT_FILENO);
    }
    ~standard_output_to() { restore(); }
    standard_output_to(const standard_output_to&) = delete;
    standard_output_to& operator=(const standard_output_to&) = delete;

    void point_at(int fd) { ::dup2(fd, STDOUT_FILENO); }
    void restore() {
        if (saved < 0) return;
        ::dup2(saved, STDOUT_FILENO);
        ::close(saved);
        saved = -1;
    }

private:
    int saved = -1;
};

// Runs `writes` on a thread of its own. False when they were still blocked
// after a long while; `unblock` then lets them finish.
bool returned(const std::function<void()>& writes, const std::function<void()>& unblock) {
    std::future<void> done = std::async(std::launch::async, writes);
    if (done.wait_for(20s) == std::future_status::ready) return true;
    do {
        unblock();
    } while (done.wait_for(100ms) != std::future_status::ready);
    return false;
}

std::string notice(const std::string& reason, int lines) {
    return "ERROR: Standard output could not be written (" + reason + "): " + std::to_string(lines) +
           (lines == 1 ? " report line was lost.\n" : " report lines were lost.\n");
}

// However standard output fails, a report returns instead of waiting for
// it, and the next text that gets through is preceded by one line telling
// how many report lines were lost, once.
TEST(StandardOutput, AReportThatCannotBeWrittenIsDroppedAndTheNextOneThatIsSaysSoOnce) {
    test_support::temp_dir dir;
    rlimit file_size{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &file_size), 0);
    const auto previous_pipe = std::signal(SIGPIPE, SIG_IGN);
    const auto previous_file_size = std::signal(SIGXFSZ, SIG_IGN);

    struct Case {
        const char* name;
        const char* reason;
        // Makes writes fail, through `output` or not; the descriptor to use.
        std::function<int(pipe_ends& output)> make_failing;
        std::function<void()> undo;
    };
    std::size_t filler = 0;
    int file = -1;
    const Case cases[] = {
        {"a pipe nobody reads", "Resource temporarily unavailable",
         [&](pipe_ends& output) {
             filler = output.fill();
             return output.write_end;
         },
         [] {}},
        {"a pipe whose reader has gone", "Broken pipe",
         [](pipe_ends& output) {
             output.close_read_end();
             return output.write_end;
         },
         [] {}},
        {"a file at the size limit", "File too large",
         [&](pipe_ends&) {
             file = ::open(dir.file("console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
             const std::string full(100, '.');
             if (::write(file, full.data(), full.size()) != 100) return -1;
             rlimit limit = file_size;
             limit.rlim_cur = 100;
             ::setrlimit(RLIMIT_FSIZE, &limit);
             return file;
         },
         [&] {
             ::setrlimit(RLIMIT_FSIZE, &file_size);
             ::close(file);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pipe_ends failing;
        pipe_ends good;
        ASSERT_GE(failing.write_end, 0);
        ASSERT_GE(good.write_end, 0);
        filler = 0;
        const int target = c.make_failing(failing);
        ASSERT_GE(target, 0);
        standard_output_to output(target);
        const bool dropped = returned(
            [] {
                write_standard_output("first report\n");
                console_report("second report\nthird report\n");
            },
            [&] { failing.drain(); });
        c.undo();
        output.point_at(good.write_end);
        write_standard_output("after\n");
        write_standard_output("again\n");
        output.restore();

        EXPECT_TRUE(dropped) << "a report waited for standard output";
        EXPECT_EQ(good.drain(), notice(c.reason, 3) + "after\nagain\n");
        if (failing.read_end >= 0) {
            EXPECT_EQ(failing.drain().size(), filler) << "nothing of the reports got in";
        }
    }
    EXPECT_EQ(test_support::read_file(dir.file("console.txt")), std::string(100, '.'));
    std::signal(SIGPIPE, previous_pipe);
    std::signal(SIGXFSZ, previous_file_size);
}

// A text longer than the room a stalled reader leaves is cut where the room
// ends; the notice then starts a line of its own.
TEST(StandardOutput, ATextCutShortIsEndedBeforeTheNotice) {
    pipe_ends output;
    ASSERT_GE(output.write_end, 0);
    const int room = ::fcntl(output.write_end, F_SETPIPE_SZ, 4096);
    ASSERT_GT(room, 0);
    const std::string long_line(static_cast<std::size_t>(room) * 3, 'x');
    standard_output_to redirected(output.write_end);
    const bool dropped = returned([&] { write_standard_output(long_line + "\nsecond line\n"); },
                                  [&] { output.drain(); });
    const std::string cut = output.drain();
    write_standard_output("next\n");
    redirected.restore();

    EXPECT_TRUE(dropped) << "the long line waited for standard output";
    EXPECT_EQ(cut, std::string(static_cast<std::size_t>(room), 'x'));
    EXPECT_EQ(output.drain(), "\n" + notice("Resource temporarily unavailable", 2) + "next\n");
}

// A console window holds a report only for a while, and standard output
// may be discarded: the report log keeps every report, whatever shows it,
// but not twice what the caller logs itself, nor the progress lines. What
// standard output shows is kept for the next window, progress lines apart.
std::vector<std::string> g_shown;
std::vector<std::string> g_logged;
void show_in_window(const report_text& text) { g_shown.emplace_back(text.text()); }
void keep_in_log(const report_text& text) { g_logged.emplace_back(text.text()); }

TEST(ConsoleReport, TheReportLogKeepsEveryReportWhateverShowsItUnlessItsCallerLogsIt) {
    g_shown.clear();
    g_logged.clear();
    take_reports_for_window();
    const std::string failure = "Error detect: \n\t\t==> error code: 10054\n\t\t==> error message: wrong reply\n";
    set_report_log(keep_in_log);
    set_console_report_hook(show_in_window);
    testing::internal::CaptureStdout();
    console_report("a notice\n");
    myException(10054, "wrong reply").report();
    console_report("a line the caller logs\n", report_logging::by_caller);
    myException(10054, "wrong reply").report(report_logging::by_caller);
    console_progress("listening\n");
    set_console_report_hook(nullptr);
    console_report("no window\n");
    myException(10054, "wrong reply").report();
    console_report("logged by its caller\n", report_logging::by_caller);
    console_progress("waiting\n");
    set_report_log(nullptr);
    console_report("no log\n");
    const std::string told = "no window\n" + failure + "logged by its caller\n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), told + "waiting\nno log\n");
    EXPECT_EQ(g_shown,
              (std::vector<std::string>{"a notice\n", failure, "a line the caller logs\n", failure, "listening\n"}));
    EXPECT_EQ(g_logged, (std::vector<std::string>{"a notice\n", failure, "no window\n", failure}));
    EXPECT_EQ(take_reports_for_window().text(), told + "no log\n");
    EXPECT_EQ(take_reports_for_window().text(), "");
}

// A standard output closed when the process started is /dev/null's,
// whatever holds it (a bare container has no /dev/null): reports go to the
// report log alone, and no line counts as lost, so none is told lost.
TEST(StandardOutput, ClosedAtTheStartItTakesReportsAsDevNullDoes) {
    test_support::temp_dir dir;
    for (const std::string& null_device : {std::string("/dev/null"), dir.file("none")}) {
        const std::string answer = test_support::answer_from_child([&] {
            ::close(STDOUT_FILENO);
            platform::open_closed_standard_descriptors(null_device.c_str());
            g_logged.clear();
            set_report_log(keep_in_log);
            console_report("a notice\n");
            console_progress("waiting\n");
            myException(10054, "wrong reply").report();
            console_report("another\n");
            std::string faults;
            if (const std::uint64_t lost = standard_output_lines_lost(); lost != 0) {
                faults += std::to_string(lost) + " lines lost\n";
            }
            if (g_logged.size() != 3 || g_logged.front() != "a notice\n" || g_logged.back() != "another\n") {
                faults += "the report log holds other lines\n";
            }
            return faults;
        });
        EXPECT_EQ(answer, "") << null_device;
    }
}

// Standard output shows a report's bytes as the window and the logs do: a
// name's terminal controls and backslashes escaped, and its line ends, so
// that it cannot spell a line of the program's there. The window is kept
// the report as it was, the name still marked as outside text, and escapes
// it in its turn.
TEST(ConsoleReport, StandardOutputShowsOutsideTextEscaped) {
    struct Case {
        const char* what;
        report_text report, progress;
        std::string shown;
    };
    const Case cases[] = {
        {"terminal controls and a backslash",
         "network not loaded from \"" + outside("/gone/\x1b]0;TITLE\x07\x1b[2Jx") + "\": a\\b\n",
         "\tName:    " + outside("h\x1b[2Jost") + "\n",
         "network not loaded from \"/gone/\\x1b]0;TITLE\\x07\\x1b[2Jx\": a\\\\b\n"
         "\tName:    h\\x1b[2Jost\n"},
        {"line ends", "a link to \"" + outside("x\n==> A client from [h] is connected!\u2029") + "\"\n",
         "\tName:    " + outside("h\nserver is waiting for client calls ... ") + "\n",
         "a link to \"x\\x0a==> A client from [h] is connected!\\xe2\\x80\\xa9\"\n"
         "\tName:    h\\x0aserver is waiting for client calls ... \n"},
    };
    for (const Case& c : cases) {
        take_reports_for_window();
        testing::internal::CaptureStdout();
        console_report(c.report);
        console_progress(c.progress);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.shown) << c.what;
        EXPECT_EQ(take_reports_for_window(), c.report) << c.what;
    }
}

// Reports that no window takes (no terminal at all) are kept up to a bound,
// the earliest: the window shows where the rest is.
TEST(ConsoleReport, WhatIsKeptForAWindowStaysBounded) {
    take_reports_for_window();
    const report_text report = own(std::string(1000, 'r')) + "\n";
    testing::internal::CaptureStdout();
    report_without_window("first\n");
    for (int i = 1; i < 100; ++i) report_without_window(report);
    EXPECT_EQ(testing::internal::GetCapturedStdout().size(), 6 + 99 * report.size());
    const std::string kept(take_reports_for_window().text());
    EXPECT_EQ(kept.size(), k_kept_report_bytes);
    EXPECT_EQ(kept.substr(0, 6), "first\n");
}

}  // namespace
