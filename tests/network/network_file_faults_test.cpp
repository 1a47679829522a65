// A trained network's file against what happens to files: a file cut short
// (a full disk, a copy that stopped) loads as a fresh network, says that the
// file ends early and leaks nothing of what the load had built, and a
// process killed in the middle of a save leaves a file that loads.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "network/network.h"
#include "tests/network/network_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trained_network.h"

namespace {

using namespace net_tests;
using pc = ai::pipelines_collection;

// Steps of training: from about fifty on, the file has its full size, with
// classifiers in many buckets, targets, and echo-line rings that have run
// round.
constexpr int k_training_steps = 300;

// A save's bytes with the place of every field the archive wrote.
class field_recorder : public std::streambuf {
public:
    struct field {
        std::size_t offset;
        std::size_t width;
    };
    std::string bytes;
    std::vector<field> fields;

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        fields.push_back({bytes.size(), static_cast<std::size_t>(n)});
        bytes.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        fields.push_back({bytes.size(), 1});
        bytes.push_back(traits_type::to_char_type(c));
        return c;
    }
};

// The prefixes the sweep loads. Loading every one of a 700 KB file would
// take hours, so: every length up to 4 KiB (the header, the globals and the
// first lists); the prefix that ends right before every field of one or two
// bytes (the class ids, class versions and flags with which every structure
// opens) for the first four of each kind (width and value) and every
// sixteenth one after that, each also cut one byte into it; and every 2039th
// length, a prime stride that lands inside the arrays and counts.
std::vector<std::size_t> prefix_lengths(const std::string& file, const std::vector<field_recorder::field>& fields) {
    std::set<std::size_t> lengths;
    for (std::size_t n = 0; n < std::min<std::size_t>(4096, file.size()); ++n) lengths.insert(n);
    std::map<std::pair<std::size_t, std::uint32_t>, int> seen;
    int openings = 0;
    for (const field_recorder::field& f : fields) {
        if (f.width > 2) continue;
        std::uint32_t value = 0;
        std::memcpy(&value, file.data() + f.offset, f.width);
        if (seen[{f.width, value}]++ < 4 || openings++ % 16 == 0) {
            lengths.insert(f.offset);
            lengths.insert(f.offset + 1);
        }
    }
    for (std::size_t n = 0; n < file.size(); n += 2039) lengths.insert(n);
    lengths.erase(file.size());
    return {lengths.begin(), lengths.end()};
}

// The sweep is cut into interleaved shares, each a case (and a process) of
// its own, so that the sanitizer build spreads it over its cores.
constexpr std::size_t k_prefix_shares = 16;

class TrainedFilePrefix : public testing::TestWithParam<std::size_t> {};

TEST_P(TrainedFilePrefix, EachPrefixLoadsAsAFreshNetworkAndTheWholeFileLoadsBackEqual) {
    test_support::temp_dir dir;
    const std::string file = dir.file("net_o_30_6_4_insightful_operant_7.dat");
    test_support::trained_network trained(k_training_steps);
    network& net = trained.net;
    ASSERT_GT(look_at_roots().classifiers, 50) << "the training grows classifiers";
    ASSERT_TRUE(net.save_to_file(file.c_str()));
    const std::string whole = test_support::read_file(file);
    field_recorder recorder;
    {
        std::ostream out(&recorder);
        net.save_to_stream(out);
    }
    ASSERT_TRUE(recorder.bytes == whole);
    const std::vector<std::size_t> lengths = prefix_lengths(whole, recorder.fields);

    // Cut down from the longest, one resize at a time: no prefix is written.
    for (std::size_t i = lengths.size(); i-- > 0;) {
        if (i % k_prefix_shares != GetParam()) continue;
        const std::size_t n = lengths[i];
        std::filesystem::resize_file(file, n);
        const bool loaded = net.load_from_file(file.c_str());
        const char* const reason = n > 0 ? "the file ends early" : "the file is empty";
        if (loaded || !fresh_roots(look_at_roots()) || net.load_failure().text() != reason) {
            ADD_FAILURE() << "a prefix of " << n << " of " << whole.size()
                          << " bytes did not give a fresh network that says why: " << net.load_failure().text();
            break;
        }
    }
    EXPECT_TRUE(network_lock_free());

    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << whole;
    }
    ASSERT_TRUE(net.load_from_file(file.c_str())) << net.load_failure().text();
    std::ostringstream again(std::ios::binary);
    net.save_to_stream(again);
    EXPECT_TRUE(again.str() == whole) << "the whole file loads back as the network that was saved";
}

INSTANTIATE_TEST_SUITE_P(Shares, TrainedFilePrefix, testing::Range<std::size_t>(0, k_prefix_shares));

// What the saving child tells its parent, 4 bytes each: the classifier count
// of a save as it starts it, and the same count with the top bit set once the
// save returned true.
constexpr std::uint32_t k_save_done = 0x80000000u;

[[noreturn]] void save_forever(network& net, const std::string& file, int report) {
    for (;;) {
        // One more classifier per save: the count names the save.
        pc::classifier_buckets->buckets[1][2][3][0][1].operants.emplace_back();
        const auto count = static_cast<std::uint32_t>(look_at_roots().classifiers);
        if (::write(report, &count, sizeof count) != sizeof count) _exit(3);
        if (!net.save_to_file(file.c_str())) _exit(4);
        const std::uint32_t done = count | k_save_done;
        if (::write(report, &done, sizeof done) != sizeof done) _exit(3);
    }
}

// Reads one report; false at the end of the pipe.
bool next_report(int fd, std::uint32_t& report) {
    std::size_t got = 0;
    while (got < sizeof report) {
        const ssize_t n = ::read(fd, reinterpret_cast<char*>(&report) + got, sizeof report - got);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// A child saves a trained network again and again under the running name and
// is killed with SIGKILL at moments spread over a save, from its start
// (making the content) to its end (the rename). The file must then load, as
// the network of the last save that returned or of the one under way, and
// what the kill left beside it is what a start removes: nothing piles up.
TEST(NetworkSave, AKillInTheMiddleOfASaveLeavesTheLastOrTheNewNetwork) {
    test_support::temp_dir dir;
    const std::string file = dir.file("net_o_30_6_4_insightful_operant_7.dat");
    test_support::trained_network trained(60);
    network& net = trained.net;

    std::chrono::microseconds save_time{0};
    constexpr int k_moments = 12;
    for (int moment = 0; moment <= k_moments; ++moment) {
        SCOPED_TRACE("moment " + std::to_string(moment) + " of " + std::to_string(k_moments));
        int pipe_fds[2];
        ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            ::close(pipe_fds[0]);
            save_forever(net, file, pipe_fds[1]);
        }
        ::close(pipe_fds[1]);

        // The child's first two saves complete; the kill falls into its third.
        std::uint32_t report = 0;
        std::uint32_t completed = 0;
        std::set<std::uint32_t> acceptable;
        auto started = std::chrono::steady_clock::now();
        for (int saves = 0; saves < 2;) {
            ASSERT_TRUE(next_report(pipe_fds[0], report)) << "the child ended";
            if ((report & k_save_done) == 0) {
                started = std::chrono::steady_clock::now();
                continue;
            }
            completed = report & ~k_save_done;
            if (moment == 0 && saves == 1) {
                save_time = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                                  started);
            }
            ++saves;
        }
        ASSERT_TRUE(next_report(pipe_fds[0], report));
        ASSERT_EQ(report, completed + 1) << "the third save starts";
        std::this_thread::sleep_for(save_time * moment / k_moments);
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child failed: " << status;

        // What the child said before it died: the last save that returned,
        // and any save begun since.
        acceptable.insert(completed);
        acceptable.insert(completed + 1);
        while (next_report(pipe_fds[0], report)) {
            if ((report & k_save_done) != 0) {
                completed = report & ~k_save_done;
                acceptable = {completed};
            } else {
                acceptable.insert(report);
            }
        }
        ::close(pipe_fds[0]);

        ASSERT_TRUE(net.load_from_file(file.c_str())) << net.load_failure().text();
        const auto count = static_cast<std::uint32_t>(look_at_roots().classifiers);
        EXPECT_TRUE(acceptable.contains(count)) << "the file holds the network with " << count << " classifiers";

        std::ostringstream log;
        ai::remove_save_leftovers(file, log);
        std::set<std::string> left;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            left.insert(entry.path().filename().string());
        }
        EXPECT_EQ(left, std::set<std::string>{"net_o_30_6_4_insightful_operant_7.dat"}) << log.str();
        EXPECT_EQ(log.str().find("could not"), std::string::npos) << log.str();
    }
    EXPECT_GT(save_time.count(), 0);
}

}  // namespace
