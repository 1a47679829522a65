// A log at a FIFO that nobody reads, as when the data log feeds a live plot
// that stopped: neither the open nor a write holds the thread that logs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/console_report.h"
#include "runtime/my_log.h"
#include "tests/runtime/collected_reports.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using runtime_tests::collect_report;
using runtime_tests::collected_reports;
using runtime_tests::forget_collected_reports;

// The far end of the FIFO "fifo.log" in the current directory: nobody at
// first; open() makes it a reader that reads only when told to.
class fifo_end {
public:
    fifo_end() { created = ::mkfifo("fifo.log", 0644) == 0; }
    ~fifo_end() {
        if (fd >= 0) ::close(fd);
    }
    fifo_end(const fifo_end&) = delete;
    fifo_end& operator=(const fifo_end&) = delete;

    // Reader and writer at once, so that the test can fill the pipe itself.
    void open() {
        if (fd < 0) fd = ::open("fifo.log", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    }
    // Fills the pipe to the brim: the reader has stopped reading.
    void fill() const {
        const std::string filler(4096, 'x');
        while (::write(fd, filler.data(), filler.size()) > 0) {
        }
    }
    // Everything the pipe holds now.
    std::string drain() const {
        std::string text;
        char chunk[4096];
        for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(got));
        return text;
    }

    bool created = false;
    int fd = -1;
};

// Runs `work` on a thread of its own. When it has not finished within 10 s
// (it waits on the FIFO), the far end reads until it lets go, and the
// result is a failure.
testing::AssertionResult finishes_within_10s(const std::function<void()>& work, fifo_end& far_end) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread worker([&] {
        work();
        done.set_value();
    });
    const bool in_time = finished.wait_for(10s) == std::future_status::ready;
    while (finished.wait_for(10ms) != std::future_status::ready) {
        far_end.open();
        far_end.drain();
    }
    worker.join();
    if (in_time) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "it waited on the FIFO for more than 10 s";
}

class LogFifo : public testing::Test {
protected:
    void SetUp() override {
        dir.enter();
        forget_collected_reports();
        set_console_report_hook(collect_report);
    }
    void TearDown() override { set_console_report_hook(nullptr); }

    test_support::temp_dir dir;
};

// Opened at once or held and opened later, a log at a FIFO without a reader
// cannot be opened: it says so and stays off.
TEST_F(LogFifo, AFIFOWithoutAReaderIsALogThatCannotBeOpened) {
    fifo_end far_end;
    ASSERT_TRUE(far_end.created);
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held, then opened" : "opened at once");
        forget_collected_reports();
        std::int32_t level = 0;
        EXPECT_TRUE(finishes_within_10s(
            [&] {
                std::optional<myLog> log;
                if (held) {
                    log.emplace("fifo.log", held_log);
                    *log << "a line" << std::endl;
                    log->openHeld();
                } else {
                    log.emplace("fifo.log");
                }
                level = log->getLevel();
            },
            far_end));
        EXPECT_EQ(level, 4);
        // Without a reader the system says there is no device at the name.
        EXPECT_EQ(collected_reports(),
                  std::vector<std::string>{"ERROR: Log file fifo.log could not be opened for write access "
                                           "(No such device or address).\n"});
    }
}

// A reader that has stopped reading: the header and every line after it are
// lost, the first after a short wait and the others at once, and the console
// hears of it once. Once the reader reads again, the next line arrives
// whole; a new stall is told again.
TEST_F(LogFifo, LinesAStalledReaderCannotTakeAreLostAloneAndTheLogGoesOnWhenItReads) {
    fifo_end far_end;
    ASSERT_TRUE(far_end.created);
    far_end.open();
    ASSERT_GE(far_end.fd, 0);
    far_end.fill();
    const std::string notice =
        "ERROR: Log file fifo.log could not be written (Resource temporarily unavailable): its lines are lost until "
        "it can be written again.\n";

    std::optional<myLog> log;
    std::chrono::steady_clock::duration took{};
    ASSERT_TRUE(finishes_within_10s(
        [&] {
            const auto start = std::chrono::steady_clock::now();
            log.emplace("fifo.log");
            for (int i = 0; i < 40; ++i) *log << "lost line " << i << std::endl;
            took = std::chrono::steady_clock::now() - start;
        },
        far_end));
    EXPECT_LT(took, 5s) << "the lost lines waited each";
    EXPECT_TRUE(log->good());
    EXPECT_EQ(collected_reports(), std::vector<std::string>{notice});

    far_end.drain();
    *log << "resumed" << std::endl;
    EXPECT_EQ(far_end.drain(), "resumed\r\n");

    far_end.fill();
    EXPECT_TRUE(finishes_within_10s([&] { *log << "lost again" << std::endl; }, far_end));
    EXPECT_EQ(collected_reports(), (std::vector<std::string>{notice, notice}));
    far_end.drain();
    log.reset();
}

// A line longer than the pipe holds, whose reader takes only part of it in
// time: what went through cannot be taken back, so it is ended as a line of
// its own and the next line reaches the reader whole, on a line of its own.
TEST_F(LogFifo, APartOfALineTheReaderTookIsEndedBeforeTheNextLine) {
    fifo_end far_end;
    ASSERT_TRUE(far_end.created);
    far_end.open();
    ASSERT_GE(far_end.fd, 0);
    std::optional<myLog> log;
    log.emplace("fifo.log");
    far_end.drain();

    const std::string long_line(200000, 'l');
    ASSERT_TRUE(finishes_within_10s([&] { *log << long_line << std::endl; }, far_end));
    const std::string part = far_end.drain();
    ASSERT_FALSE(part.empty());
    EXPECT_LT(part.size(), long_line.size());
    EXPECT_EQ(part.find_first_not_of('l'), std::string::npos);
    EXPECT_EQ(collected_reports().size(), 1u);

    *log << "next" << std::endl;
    EXPECT_EQ(far_end.drain(), "\r\nnext\r\n");
    log.reset();
}

}  // namespace
