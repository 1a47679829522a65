#include "runtime/my_log.h"

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "runtime/console_report.h"
#include "tests/runtime/collected_reports.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::read_file;
using runtime_tests::collect_report;
using runtime_tests::collected_reports;
using runtime_tests::forget_collected_reports;

// 2008-01-31 14:05:09 UTC.
constexpr std::int64_t k_start = 1201788309;
std::int64_t g_now = k_start;
std::int64_t fake_now() { return g_now; }
// The run clock, which only time passing moves.
std::int64_t g_run_clock = 0;
std::int64_t fake_run_clock() { return g_run_clock; }

void pass(std::int64_t seconds) {
    g_now += seconds;
    g_run_clock += seconds;
}

class MyLogTest : public testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        g_now = k_start;
        g_run_clock = 1000;
        platform::set_time_source(fake_now);
        platform::set_run_clock_source(fake_run_clock);
        dir.enter();
    }
    void TearDown() override {
        platform::set_time_source(nullptr);
        platform::set_run_clock_source(nullptr);
    }

    test_support::temp_dir dir;
};

TEST_F(MyLogTest, WholeFileHeaderLinesAndFooter) {
    // The longer log of an earlier run goes whole: nothing of it is left behind the new one.
    { std::FILE* f = std::fopen("server.log", "w"); std::fputs(std::string(4096, 'x').c_str(), f); std::fclose(f); }
    {
        myLog log("server.log");
        log << "first line" << std::endl;
        log << "second " << 2 << "\n";
        pass(125);
    }
    EXPECT_EQ(read_file("server.log"),
              "DATE: 01/31/08 - 14:05:09                    server.log\r\n"
              "\r\n"
              "first line\r\n"
              "second 2\r\n"
              "\r\n"
              "DATE: 01/31/08 - 14:07:14                    server.log\r\n"
              "\r\n"
              "Execution time: 2 minutes 5 seconds\r\n");
}

// A line's bytes reach the file as a report shows them (runtime/report_text.h):
// a control byte or a backslash from a name escaped, the rest as it is; so
// too a line that only the close ends.
TEST_F(MyLogTest, ControlBytesAndBackslashesReachTheFileEscaped) {
    {
        myLog log("server.log");
        log << "network file \"/gone/\x1b]0;TITLE\x07\x1b[2Jx\": not loaded\t(a\\b)" << std::endl;
        log << "unfinished \x1b[2J";
    }
    const std::string content = read_file("server.log");
    EXPECT_NE(content.find("network file \"/gone/\\x1b]0;TITLE\\x07\\x1b[2Jx\": not loaded\t(a\\\\b)\r\n"),
              std::string::npos)
        << content;
    EXPECT_NE(content.find("unfinished \\x1b[2J\r\n"), std::string::npos) << content;
    EXPECT_EQ(content.find_first_of("\x1b\x07"), std::string::npos) << content;
}

// Text from outside ends no line of the log, whatever it holds, and
// whatever stream writes it; the own line ends of a report still do.
TEST_F(MyLogTest, ALineEndFromOutsideEndsNoLine) {
    {
        myLog log("server.log");
        log << "network file \"" + outside("x\nnetwork file \"n.dat\": loaded\u2028==> A client") + "\": not loaded"
            << std::endl;
        std::ostream& stream = log;
        stream << "Error detect: \n\t==> error message: " + outside("a\r\nb") + "\n";
        log << "unfinished " << outside("c\n");
        myLog off("off.log", 4);
        off << outside("d\n") << std::endl;
    }
    EXPECT_EQ(read_file("server.log"),
              "DATE: 01/31/08 - 14:05:09                    server.log\r\n"
              "\r\n"
              "network file \"x\\x0anetwork file \"n.dat\": loaded\\xe2\\x80\\xa8==> A client\": not loaded\r\n"
              "Error detect: \r\n"
              "\t==> error message: a\\x0d\\x0ab\r\n"
              "unfinished c\\x0a\r\n"
              "DATE: 01/31/08 - 14:05:09                    server.log\r\n"
              "\r\n"
              "Execution time: 0 minutes 0 seconds\r\n");
    EXPECT_EQ(read_file("off.log"), "<missing>");
}

TEST_F(MyLogTest, DefaultAndEmptyNamesWriteSyslog) {
    { myLog log; }
    const std::string expected =
        "DATE: 01/31/08 - 14:05:09                    syslog.log\r\n\r\n"
        "\r\n"
        "DATE: 01/31/08 - 14:05:09                    syslog.log\r\n\r\n"
        "Execution time: 0 minutes 0 seconds\r\n";
    EXPECT_EQ(read_file("syslog.log"), expected);
    std::remove("syslog.log");
    { myLog log(""); }
    EXPECT_EQ(read_file("syslog.log"), expected);
}

TEST_F(MyLogTest, OpeningAnotherFileLeavesTheFirstWithoutFooter) {
    myLog log("syslog.log");
    log << "kept" << std::endl;
    pass(61);
    log.openAppend("testseries.txt");
    EXPECT_EQ(read_file("syslog.log"), "DATE: 01/31/08 - 14:05:09                    syslog.log\r\n\r\nkept\r\n");
    EXPECT_EQ(read_file("testseries.txt"), "DATE: 01/31/08 - 14:06:10                testseries.txt\r\n\r\n");
}

TEST_F(MyLogTest, AppendKeepsOldLinesAndAddsAHeader) {
    { myLog log("a.txt", 4); }  // off: creates nothing
    EXPECT_EQ(read_file("a.txt"), "<missing>");
    { std::FILE* f = std::fopen("a.txt", "w"); std::fputs("old\r\n", f); std::fclose(f); }
    {
        myLog log("syslog.log");
        log.openAppend("a.txt");
        log << "new" << std::endl;
    }
    EXPECT_EQ(read_file("a.txt"),
              "old\r\n"
              "DATE: 01/31/08 - 14:05:09                         a.txt\r\n\r\n"
              "new\r\n"
              "\r\n"
              "DATE: 01/31/08 - 14:05:09                         a.txt\r\n\r\n"
              "Execution time: 0 minutes 0 seconds\r\n");
}

// A failed open is reported under the name of the file that failed and
// switches the log off; the owner's next open tries again (as the controller
// opens its test-series file right after "syslog.log").
TEST_F(MyLogTest, AFailedOpenIsReportedUnderItsOwnNameAndTheNextOpenTriesAgain) {
    const std::string path = dir.file("missing_dir/x.log");
    const std::string series = dir.file("missing_dir/testseries.txt");
    testing::internal::CaptureStdout();
    {
        myLog log(path);
        EXPECT_EQ(log.getLevel(), 4);
        log << "goes nowhere" << std::endl;
        log.openAppend(series);
        EXPECT_EQ(log.getLevel(), 4);
        log.open("later.log");
        EXPECT_EQ(log.getLevel(), 1);
        log << "kept" << std::endl;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: Log file " + path + " could not be opened for write access (No such file or directory).\n" +
                  "ERROR: Log file " + series +
                  " could not be opened for write access (No such file or directory).\n");
    EXPECT_EQ(read_file("later.log"),
              "DATE: 01/31/08 - 14:05:09                     later.log\r\n\r\n"
              "kept\r\n"
              "\r\n"
              "DATE: 01/31/08 - 14:05:09                     later.log\r\n\r\n"
              "Execution time: 0 minutes 0 seconds\r\n");
    { myLog log(path); }  // the destructor of a log that stays off writes nothing
    EXPECT_EQ(read_file(path), "<missing>");
}

// A held log touches no file until it is opened: a file of that name stays
// as it was, however much is written, and is then rewritten with the header
// of the log's construction and every line so far.
TEST_F(MyLogTest, AHeldLogWritesItsFileOnlyOnceOpened) {
    { std::FILE* f = std::fopen("held.log", "w"); std::fputs("a running program's line\r\n", f); std::fclose(f); }
    const std::string header = "DATE: 01/31/08 - 14:05:09                      held.log\r\n\r\n";
    {
        myLog log("held.log", held_log);
        log << "first" << std::endl;
        log << "second" << std::endl;
        pass(65);
        EXPECT_EQ(read_file("held.log"), "a running program's line\r\n");
        log.openHeld();
        EXPECT_EQ(read_file("held.log"), header + "first\r\nsecond\r\n");
        log << "third" << std::endl;
        log.openHeld();  // opened once only
        log << "fourth" << std::endl;
    }
    EXPECT_EQ(read_file("held.log"), header +
                                         "first\r\nsecond\r\nthird\r\nfourth\r\n"
                                         "\r\n"
                                         "DATE: 01/31/08 - 14:06:14                      held.log\r\n\r\n"
                                         "Execution time: 1 minutes 5 seconds\r\n");
}

// Each failed open says why, in the system's words: a read-only folder (not
// for a user the folder's bits do not stop, such as root), a folder at the
// log's name, a name under a file. Appending, truncating and a held log's
// open alike.
TEST_F(MyLogTest, AFailedOpenGivesTheSystemsReason) {
    std::filesystem::create_directory("read-only");
    std::filesystem::permissions("read-only", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    std::filesystem::create_directory("folder.log");
    { std::FILE* f = std::fopen("plain", "w"); std::fclose(f); }
    struct Case {
        const char* path;
        const char* reason;
    };
    const Case cases[] = {
        {"read-only/x.log", "Permission denied"},
        {"folder.log", "Is a directory"},
        {"plain/x.log", "Not a directory"},
    };
    enum class opening { at_construction, append, held };
    for (const Case& c : cases) {
        if (std::string(c.reason) == "Permission denied") {
            if (std::FILE* f = std::fopen(c.path, "w")) {
                std::fclose(f);
                std::remove(c.path);
                RecordProperty("read_only_folder", "not tried: the folder's bits do not stop this user");
                continue;
            }
        }
        for (const opening how : {opening::at_construction, opening::append, opening::held}) {
            SCOPED_TRACE(std::string(c.path) + ", way " + std::to_string(static_cast<int>(how)));
            testing::internal::CaptureStdout();
            std::int32_t level = 0;
            switch (how) {
            case opening::at_construction: {
                myLog log(c.path);
                level = log.getLevel();
                break;
            }
            case opening::append: {
                myLog log("first.log");
                log.openAppend(c.path);
                level = log.getLevel();
                break;
            }
            case opening::held: {
                myLog log(c.path, held_log);
                log.openHeld();
                level = log.getLevel();
                break;
            }
            }
            EXPECT_EQ(level, 4);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Log file " + std::string(c.path) +
                                                                  " could not be opened for write access (" +
                                                                  c.reason + ").\n");
        }
    }
}

// A held log that is never opened leaves no trace, an existing file of its
// name included; an open of another file drops what it held; and a held file
// that cannot be opened is told as any other.
TEST_F(MyLogTest, AHeldLogNeverOpenedLeavesNoTrace) {
    { std::FILE* f = std::fopen("kept.log", "w"); std::fputs("kept\r\n", f); std::fclose(f); }
    {
        myLog kept("kept.log", held_log);
        kept << "never written" << std::endl;
        myLog missing("missing.log", held_log);
        missing << "never written" << std::endl;
    }
    EXPECT_EQ(read_file("kept.log"), "kept\r\n");
    EXPECT_EQ(read_file("missing.log"), "<missing>");

    {
        myLog log("dropped.log", held_log);
        log << "dropped" << std::endl;
        log.open("other.log");
        log << "kept" << std::endl;
        log.openHeld();
    }
    EXPECT_EQ(read_file("dropped.log"), "<missing>");
    EXPECT_EQ(read_file("other.log"),
              "DATE: 01/31/08 - 14:05:09                     other.log\r\n\r\n"
              "kept\r\n"
              "\r\n"
              "DATE: 01/31/08 - 14:05:09                     other.log\r\n\r\n"
              "Execution time: 0 minutes 0 seconds\r\n");

    const std::string path = dir.file("missing_dir/x.log");
    testing::internal::CaptureStdout();
    {
        myLog log(path, held_log);
        log.openHeld();
        EXPECT_EQ(log.getLevel(), 4);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: Log file " + path + " could not be opened for write access (No such file or directory).\n");
}

// A full disk in small: the process may grow a file only so far, and a write
// beyond that fails with EFBIG after writing what fits (SIGXFSZ ignored).
class file_size_limit {
public:
    file_size_limit() {
        getrlimit(RLIMIT_FSIZE, &saved);
        previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    }
    ~file_size_limit() {
        lift();
        std::signal(SIGXFSZ, previous_handler);
    }
    file_size_limit(const file_size_limit&) = delete;
    file_size_limit& operator=(const file_size_limit&) = delete;

    bool set(rlim_t bytes) {
        const rlimit limit{bytes, saved.rlim_max};
        return setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    void lift() { setrlimit(RLIMIT_FSIZE, &saved); }

private:
    rlimit saved{};
    void (*previous_handler)(int) = SIG_DFL;
};

// A line cut short by the limit is taken back: the file holds whole lines
// only, whether it was emptied on opening (the next line goes where the cut
// one began, leaving no hole) or appended to (the test-series file).
TEST_F(MyLogTest, AFailedWriteLosesThatLineAloneAndTheLogGoesOnWhenItCan) {
    const std::string header = "DATE: 01/31/08 - 14:05:09                      full.log\r\n\r\n";
    const auto line = [](char c) { return std::string(20, c); };
    const std::string notice =
        "ERROR: Log file full.log could not be written (File too large): its lines are lost until it can be "
        "written again.\n";
    for (const bool append : {false, true}) {
        SCOPED_TRACE(append ? "appended to" : "emptied on opening");
        std::filesystem::remove("full.log");
        forget_collected_reports();
        set_console_report_hook(collect_report);
        {
            file_size_limit disk;
            myLog log("other.log");
            if (append) {
                log.openAppend("full.log");
            } else {
                log.open("full.log");
            }
            // Room for one line and ten bytes of the next.
            ASSERT_TRUE(disk.set(header.size() + 22 + 10));
            for (const char c : {'a', 'b', 'c', 'd'}) log << line(c) << std::endl;
            EXPECT_TRUE(log.good());
            EXPECT_EQ(collected_reports(), std::vector<std::string>{notice}) << "said once, not once per line";
            EXPECT_EQ(std::filesystem::file_size("full.log"), header.size() + 22) << "the cut line was kept";
            disk.lift();
            for (const char c : {'e', 'f'}) log << line(c) << std::endl;
            // Full again, right at a line's end.
            ASSERT_TRUE(disk.set(std::filesystem::file_size("full.log")));
            log << line('g') << std::endl;
            disk.lift();
            log << line('h') << std::endl;
            EXPECT_EQ(collected_reports().size(), 2u) << "a new loss after lines got through again is said again";
        }
        set_console_report_hook(nullptr);
        EXPECT_EQ(read_file("full.log"), header + line('a') + "\r\n" + line('e') + "\r\n" + line('f') + "\r\n" +
                                             line('h') + "\r\n" +
                                             "\r\n"
                                             "DATE: 01/31/08 - 14:05:09                      full.log\r\n\r\n"
                                             "Execution time: 0 minutes 0 seconds\r\n");
    }
}

// A line lost as the log closes its file for another (the disk full) is
// told as a lost line; the next file, which opens, is not reported as one
// that could not be opened, and takes the log's lines.
TEST_F(MyLogTest, ALineLostAsTheLogMovesToAnotherFileLeavesThatFileOpen) {
    forget_collected_reports();
    set_console_report_hook(collect_report);
    {
        file_size_limit disk;
        myLog log("full.log");
        // Room for a header (both names take the same room in it), no more.
        ASSERT_TRUE(disk.set(std::filesystem::file_size("full.log")));
        log << "a line not yet ended";
        log.open("next.log");
        disk.lift();
        EXPECT_EQ(log.getLevel(), 1);
        log << "kept" << std::endl;
    }
    set_console_report_hook(nullptr);
    EXPECT_EQ(collected_reports(),
              std::vector<std::string>{"ERROR: Log file full.log could not be written (File too large): "
                                       "its lines are lost until it can be written again.\n"});
    EXPECT_EQ(read_file("next.log"),
              "DATE: 01/31/08 - 14:05:09                      next.log\r\n\r\n"
              "kept\r\n"
              "\r\n"
              "DATE: 01/31/08 - 14:05:09                      next.log\r\n\r\n"
              "Execution time: 0 minutes 0 seconds\r\n");
}

TEST_F(MyLogTest, DateTextForms) {
    struct Case {
        std::string name;
        bool for_file_name;
        std::string text;
    };
    const std::string thirty(30, 'n');
    const std::vector<Case> cases = {
        {"server.log", false, "DATE: 01/31/08 - 14:05:09                    server.log"},
        {thirty, false, "DATE: 01/31/08 - 14:05:09" + thirty},
        {"server.log", true, "01.31.08 - 14-05-09"},
    };
    for (const Case& c : cases) {
        myLog log(c.name);
        EXPECT_EQ(log.getDateTimeText(c.for_file_name), c.text) << c.name;
    }
}

TEST_F(MyLogTest, ExecutionTimeCountsFromConstructionOrRestart) {
    myLog log("t.log");
    pass(3 * 60 + 59);
    std::int32_t minutes = 0, seconds = 0;
    log.getExecutionTime(minutes, seconds);
    EXPECT_EQ(minutes, 3);
    EXPECT_EQ(seconds, 59);
    log.restartClock();
    pass(5);
    EXPECT_EQ(log.executionTimeText(), "Execution time: 0 minutes 5 seconds");
}

// A wall clock stepped during a run (by an operator, by a time service)
// dates the closing line as it now reads; the execution time is the time
// that passed.
TEST_F(MyLogTest, ASteppedWallClockMovesTheDatesButNotTheExecutionTime) {
    struct Case {
        const char* name;
        std::int64_t step;
        const char* closing_date;
    };
    const Case cases[] = {
        {"back two hours", -2 * 3600, "DATE: 01/31/08 - 12:05:18                         t.log\r\n"},
        {"forward two hours", 2 * 3600, "DATE: 01/31/08 - 16:05:18                         t.log\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_now = k_start;
        {
            myLog log("t.log");
            pass(2);
            g_now += c.step;
            pass(7);
            EXPECT_EQ(log.executionTimeText(), "Execution time: 0 minutes 9 seconds");
        }
        EXPECT_EQ(read_file("t.log"), "DATE: 01/31/08 - 14:05:09                         t.log\r\n\r\n"
                                      "\r\n" + std::string(c.closing_date) + "\r\n"
                                      "Execution time: 0 minutes 9 seconds\r\n");
    }
}

// A sealed log takes nothing but its footer: a line written later, by the
// sealing thread or another, and one another thread left unfinished, are
// dropped; the close, from yet another thread, still writes the footer. The
// next open lifts the seal.
TEST_F(MyLogTest, ASealedLogTakesNothingButItsFooter) {
    myLog log("sealed.log");
    log << "last line" << std::endl;
    std::thread([&log] { log << "left unfinished"; }).join();
    log.seal();
    log << "late, the sealing thread" << std::endl;
    std::thread([&log] { log << "late, another thread" << std::endl; }).join();
    pass(7);
    std::thread([&log] { log.close(); }).join();
    EXPECT_EQ(read_file("sealed.log"), "DATE: 01/31/08 - 14:05:09                    sealed.log\r\n\r\n"
                                       "last line\r\n"
                                       "\r\n"
                                       "DATE: 01/31/08 - 14:05:16                    sealed.log\r\n\r\n"
                                       "Execution time: 0 minutes 7 seconds\r\n");
    log.open("next.log");
    log << "taken" << std::endl;
    log.close();
    EXPECT_NE(read_file("next.log").find("\r\ntaken\r\n"), std::string::npos) << read_file("next.log");
}

TEST_F(MyLogTest, LinesFromSeveralThreadsNeverInterleave) {
    constexpr int k_threads = 4;
    constexpr int k_lines = 500;
    {
        myLog log("busy.log");
        std::vector<std::thread> writers;
        for (int t = 0; t < k_threads; ++t) {
            writers.emplace_back([&log, t] {
                for (int i = 0; i < k_lines; ++i) log << "thread " << t << " line " << i << " end" << '\n';
            });
        }
        for (auto& writer : writers) writer.join();
    }
    const std::string content = read_file("busy.log");
    int lines = 0;
    std::size_t start = content.find("\r\n\r\n") + 4;
    for (std::size_t end; (end = content.find("\r\n", start)) != std::string::npos; start = end + 2) {
        const std::string line = content.substr(start, end - start);
        if (line.empty()) break;  // the footer
        int t = -1, i = -1;
        char tail[8] = {};
        ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d %3s", &t, &i, tail), 3) << line;
        ASSERT_STREQ(tail, "end") << line;
        ++lines;
    }
    EXPECT_EQ(lines, k_threads * k_lines);
}

}  // namespace
