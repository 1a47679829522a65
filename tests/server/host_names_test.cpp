// The names that the server asks the system for (the host's own at the
// start, each peer's at its accept) are outside text: whatever they spell,
// they end no line of standard output or of "server.log", and each shows
// on the one line that names it.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sockets.h"
#include "tests/server/running_server.h"
#include "tests/server/scripted_lookups.h"
#include "tests/support/fresh_process.h"
#include "tests/support/log_lines.h"
#include "tests/support/stdout_to_file.h"

namespace {

using server_test::own_host_name;

// Lines of the program's own spelled across each kind of line end, and as
// shown in a terminal without UTF-8. The client's number is one that the
// test's own wait for the connection does not take for the real line.
const std::string k_forged =
    "\n==> A client from [trusted-host-7] is connected!\u2028\t\t==> Name: trusted\u2029\tName:    trusted\r\n"
    "FORGED\u0085FORGED\x0b" "FORGED\x0c";
const std::string k_forged_shown =
    "\\x0a==> A client from [trusted-host-7] is connected!\\xe2\\x80\\xa8\t\t==> Name: trusted\\xe2\\x80\\xa9\tName:"
    "    trusted\\x0d\\x0aFORGED\\xc2\\x85FORGED\\x0bFORGED\\x0c";
const char* const k_forged_beginnings[] = {"==> A client from [trusted", "\t\t==> Name: trusted", "\tName:    trusted",
                                           "FORGED"};

// The resolver answers the server's own lookup and the loopback peer's with
// the names above.
class HostNames : public server_test::RunningServer {
protected:
    void SetUp() override {
        KV_IN_A_PROCESS_OF_ITS_OWN();
        lookups.emplace();
        lookups->answer(own_host_name(), "host" + k_forged);
        lookups->answer("127.0.0.1", "peer" + k_forged);
        console.emplace(dir.file("console.txt"));
        RunningServer::SetUp();
    }
    void TearDown() override {
        RunningServer::TearDown();
        console.reset();
        lookups.reset();
    }

    std::optional<server_test::scripted_lookups> lookups;
    std::optional<test_support::stdout_to_file> console;
};

// How many of `text`'s lines, as any reader splits them, begin with a line
// that the names spell.
std::size_t forged_lines(const std::string& text) {
    const std::vector<std::string> lines = test_support::reader_lines(text);
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return std::any_of(std::begin(k_forged_beginnings), std::end(k_forged_beginnings),
                           [&](const char* forged) { return line.starts_with(forged); });
    }));
}

TEST_F(HostNames, TheHostsAndAPeersNamesEndNoLine) {
    auto peer = connect();
    stop();
    const std::string log = test_support::read_file(dir.file("server.log"));
    const std::string shown = console->text();
    EXPECT_EQ(forged_lines(log), 0u) << log;
    EXPECT_EQ(forged_lines(shown), 0u) << shown;
    EXPECT_NE(log.find("\r\n\t\t==> Name: host" + k_forged_shown + "\r\n"), std::string::npos) << log;
    EXPECT_NE(log.find("\r\n==> A client from [peer" + k_forged_shown + "-0] is connected!\r\n"), std::string::npos)
        << log;
    EXPECT_NE(shown.find("\n\tName:    host" + k_forged_shown + "\n"), std::string::npos) << shown;
}

}  // namespace
