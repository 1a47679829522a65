// The network's files around their content: the checks before a load and
// its fallback to fresh lists, and the replacement of a file by a save.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "containers/random15.h"
#include "network/network.h"
#include "runtime/my_flexi_semaphore.h"
#include "runtime/my_log.h"
#include "runtime/thread_alloc_policy.h"
#include "tests/network/network_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/report_text_printer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/trained_network.h"

namespace {

using namespace net_tests;
using pc = ai::pipelines_collection;

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// The names in a directory: what a save leaves beside the network file.
std::set<std::string> entries(const std::string& directory) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// A umask for the guard's life.
class umask_set {
public:
    explicit umask_set(mode_t mask) : before(::umask(mask)) {}
    ~umask_set() { ::umask(before); }
    umask_set(const umask_set&) = delete;
    umask_set& operator=(const umask_set&) = delete;

private:
    mode_t before;
};

// Guards a test against code that opens a FIFO and waits there for the other
// end: if the guarded work has not finished after ten seconds, the watch
// opens the other end itself (and drains what is written into it), so that
// the test fails instead of hanging, and says that it had to.
class fifo_watch {
public:
    explicit fifo_watch(std::string fifo) : path(std::move(fifo)), watcher([this] { watch(); }) {}
    ~fifo_watch() { finish(); }

    void finish() {
        {
            std::lock_guard<std::mutex> hold(lock);
            done = true;
        }
        changed.notify_all();
        if (watcher.joinable()) watcher.join();
    }
    bool blocked() const { return released; }

private:
    void watch() {
        {
            std::unique_lock<std::mutex> hold(lock);
            if (changed.wait_for(hold, std::chrono::seconds(10), [this] { return done; })) return;
        }
        released = true;
        // A reader waits for a writer, or a writer for a reader.
        int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return;
        char sink[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0 && ::read(fd, sink, sizeof sink) == 0) break;
            std::lock_guard<std::mutex> hold(lock);
            if (done) break;
        }
        ::close(fd);
    }

    std::string path;
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::atomic<bool> released{false};
    std::thread watcher;
};

using test_support::train;

std::string saved(network& net) {
    std::ostringstream os(std::ios::binary);
    net.save_to_stream(os);
    return os.str();
}

// Each failure is logged with what actually kept the file from loading; a
// FIFO is not waited on.
TEST(NetworkLoad, AFileThatHoldsNoNetworkGivesFalseAndFourFreshRoots) {
    test_support::temp_dir dir;
    struct row {
        const char* name;
        std::string file;
        std::function<void(const std::string&)> prepare;
        const char* reason;  // null: the archive's own
        bool missing;        // nothing at the name: a network never saved
    };
    const auto link_to = [](const char* target) {
        return [target](const std::string& f) { std::filesystem::create_symlink(target, f); };
    };
    const row rows[] = {
        {"missing", dir.file("absent.dat"), nullptr, "no such file", true},
        {"zero length", dir.file("empty.dat"), [](const std::string& f) { write_file(f, ""); }, "the file is empty",
         false},
        {"not an archive", dir.file("text.dat"), [](const std::string& f) { write_file(f, "no network here\n"); },
         nullptr, false},
        {"a directory", dir.file("folder.dat"), [](const std::string& f) { std::filesystem::create_directory(f); },
         "not a regular file", false},
        {"a FIFO", dir.file("fifo.dat"), [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0); },
         "not a regular file", false},
        {"a link to a device", dir.file("zero.dat"), link_to("/dev/zero"), "not a regular file", false},
        {"a link to nothing", dir.file("dangling.dat"), link_to("nothing"), "a link to \"nothing\", which does not exist",
         false},
        {"a link into a missing directory", dir.file("unmounted.dat"), link_to("/nowhere/net.dat"),
         "a link to \"/nowhere/net.dat\", whose folder \"/nowhere\" does not exist", false},
        // A regular file of size 0 that cannot be read.
        {"a file that fails its reads", dir.file("mem.dat"), link_to("/proc/self/mem"),
         "the file cannot be read: Input/output error", false},
        {"in a missing directory", dir.file("nowhere/net.dat"), nullptr, "no such file", true},
        {"under a file", dir.file("text.dat/net.dat"), nullptr, "the file cannot be opened: Not a directory", false},
        {"empty name", "", nullptr, "no such file", true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.prepare) r.prepare(r.file);
        network net;
        std::ostringstream log;
        net.set_file_log(&log);
        populate(net);
        const thread_alloc_policy before = t_alloc_policy;
        fifo_watch watch(r.file);
        EXPECT_FALSE(net.load_from_file(r.file.c_str()));
        watch.finish();
        EXPECT_FALSE(watch.blocked()) << "the load waited on the FIFO";
        if (r.reason != nullptr) {
            EXPECT_EQ(net.load_failure().text(), r.reason);
        } else {
            EXPECT_FALSE(net.load_failure().text().empty());
        }
        EXPECT_EQ(net.load_file_missing(), r.missing);
        EXPECT_EQ(log.str(), "network file \"" + r.file + "\": not loaded (" + std::string(net.load_failure().text()) +
                                 "), the network starts empty\n");
        EXPECT_TRUE(fresh_roots(look_at_roots()));
        EXPECT_TRUE(network_lock_free());
        EXPECT_EQ(myFlexiSemaphore_instance.depth(), 0);
        EXPECT_EQ(t_alloc_policy.alignment, before.alignment);
        EXPECT_EQ(t_alloc_policy.keep_alignment, before.keep_alignment);
        // The lists take their working sizes again.
        populate(net);
        EXPECT_EQ(pc::pipeline1_level2_count(), 3);
    }
}

// A name that is a link, or the first of a chain of them, which cannot be
// followed: the reason names where the chain ends, since every link before
// it is there, or the chain itself when it is longer than the 40 links the
// system follows. Relative targets are followed from their link's folder and
// shown from the network file's; a missing folder is named as the missing
// part, or as a link to nothing when it is one. The test runs outside the
// folder, so that nothing is found by accident relative to the working
// directory.
TEST(NetworkLoad, ALinkThatCannotBeFollowedIsReportedByWhereTheChainEnds) {
    test_support::temp_dir dir;
    std::filesystem::create_directory(dir.file("sub"));
    write_file(dir.file("plain.dat"), "a file, not a folder");
    const auto link = [&](const std::string& name, const std::string& target) {
        std::filesystem::create_symlink(target, dir.file(name));
    };
    // "net.dat" and links "chain-1" on: `count` links in all, the last to
    // `target`.
    constexpr int k_longest_chain = 300;
    const auto chain = [&](int count, const std::string& target) {
        for (int i = 1; i < count; ++i) link("chain-" + std::to_string(i), "chain-" + std::to_string(i + 1));
        link("chain-" + std::to_string(count), target);
        std::filesystem::rename(dir.file("chain-1"), dir.file("net.dat"));
    };
    const std::string long_name(300, 'n');
    struct row {
        const char* name;
        std::function<void()> prepare;  // makes "net.dat" and what it leads to
        std::string reason;
    };
    const row rows[] = {
        {"a chain to an absolute name in a missing folder",
         [&] {
             link("second-link", dir.file("gone/net.dat"));
             link("net.dat", "second-link");
         },
         "a link to \"" + dir.file("gone/net.dat") + "\", whose folder \"" + dir.file("gone") + "\" does not exist"},
        {"a chain to a relative name in the network file's folder",
         [&] {
             link("second-link", "nothing.dat");
             link("net.dat", "second-link");
         },
         "a link to \"nothing.dat\", which does not exist"},
        {"a chain through another folder by a relative name",
         [&] {
             link("sub/second-link", "nothing.dat");
             link("net.dat", "sub/second-link");
         },
         "a link to \"sub/nothing.dat\", which does not exist"},
        {"a chain through another folder by an absolute name",
         [&] {
             link("sub/second-link", "nothing.dat");
             link("net.dat", dir.file("sub/second-link"));
         },
         "a link to \"" + dir.file("sub/nothing.dat") + "\", which does not exist"},
        {"a link into missing folders, by a relative name", [&] { link("net.dat", "gone/deeper/net.dat"); },
         "a link to \"gone/deeper/net.dat\", whose folder \"gone\" does not exist"},
        {"a link under a file", [&] { link("net.dat", "plain.dat/net.dat"); },
         "a link to \"plain.dat/net.dat\", which cannot be opened: Not a directory"},
        {"a link to a name too long", [&] { link("net.dat", long_name); },
         "a link to \"" + long_name + "\", which cannot be opened: File name too long"},
        {"a loop of links",
         [&] {
             link("loop-a", "loop-b");
             link("loop-b", "loop-a");
             link("net.dat", "loop-a");
         },
         "a link to \"loop-a\", which cannot be opened: Too many levels of symbolic links"},
        {"a link to itself", [&] { link("net.dat", "net.dat"); },
         "a link to \"net.dat\", which cannot be opened: Too many levels of symbolic links"},
        {"a link through a folder that is a link to nothing",
         [&] {
             link("folder-link", "gone");
             link("net.dat", "folder-link/net.dat");
         },
         "a link to \"folder-link/net.dat\", whose folder \"folder-link\" is a link to nothing"},
        {"a link through a folder that is a link into missing folders",
         [&] {
             link("folder-link", dir.file("gone/deeper"));
             link("net.dat", "folder-link/net.dat");
         },
         "a link to \"folder-link/net.dat\", whose folder \"folder-link\" is a link to nothing"},
        {"a link through a folder that is a loop of links",
         [&] {
             link("folder-link", "folder-link");
             link("net.dat", "folder-link/net.dat");
         },
         "a link to \"folder-link/net.dat\", which cannot be opened: Too many levels of symbolic links"},
        // Each link but the last leads to a name that opens.
        {"a chain of 41 links to a file", [&] { chain(41, "plain.dat"); },
         "a chain of 41 links to \"plain.dat\", longer than the system follows"},
        {"a chain of 64 links to a file", [&] { chain(64, "plain.dat"); },
         "a chain of 64 links to \"plain.dat\", longer than the system follows"},
        {"a chain of 50 links to nothing", [&] { chain(50, "nothing.dat"); },
         "a chain of 50 links to \"nothing.dat\", longer than the system follows"},
        {"a chain longer than is followed to its end", [&] { chain(k_longest_chain, "plain.dat"); },
         "a chain of more than 256 links, longer than the system follows"},
    };
    const std::string file = dir.file("net.dat");
    // The system follows 40 links: a chain of 40 reaches the file, which
    // is no network.
    chain(40, "plain.dat");
    {
        network net;
        EXPECT_FALSE(net.load_from_file(dir.file("plain.dat").c_str()));
        const std::string plain_failure(net.load_failure().text());
        EXPECT_FALSE(net.load_from_file(file.c_str()));
        EXPECT_EQ(net.load_failure().text(), plain_failure);
    }
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        for (const char* made : {"net.dat", "second-link", "sub/second-link", "loop-a", "loop-b", "folder-link"}) {
            std::filesystem::remove(dir.file(made));
        }
        for (int i = 1; i <= k_longest_chain; ++i) std::filesystem::remove(dir.file("chain-" + std::to_string(i)));
        r.prepare();
        network net;
        std::ostringstream log;
        net.set_file_log(&log);
        EXPECT_FALSE(net.load_from_file(file.c_str()));
        EXPECT_EQ(net.load_failure().text(), r.reason);
        EXPECT_FALSE(net.load_file_missing());
        EXPECT_EQ(log.str(),
                  "network file \"" + file + "\": not loaded (" + r.reason + "), the network starts empty\n");
        EXPECT_TRUE(fresh_roots(look_at_roots()));
    }
}

// Every name in a failure's reason came from outside (a link's target, the
// folder it names, the system's words), and so did the file's name: the
// reason says so, and a log of the failure shows their line ends escaped,
// on the one line of the failure, whatever the names spell.
TEST(NetworkLoad, TheNamesInAReasonAndItsLogLineCameFromOutside) {
    test_support::temp_dir dir;
    write_file(dir.file("plain.dat"), "a file, not a folder");
    const std::string forged = "\nnetwork file \"net.dat\": loaded\n==> A client from [h-0] is connected!\n";
    struct row {
        const char* name;
        std::string target;
        report_text reason;
    };
    const row rows[] = {
        {"a link to nothing", "x" + forged, "a link to \"" + outside("x" + forged) + "\", which does not exist"},
        {"a link into a missing folder", "gone" + forged + "/net.dat",
         "a link to \"" + outside("gone" + forged + "/net.dat") + "\", whose folder \"" + outside("gone" + forged) +
             "\" does not exist"},
        {"a link that cannot be opened", "plain.dat/x" + forged,
         "a link to \"" + outside("plain.dat/x" + forged) + "\", which cannot be opened: " +
             outside("Not a directory")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string file = dir.file("net" + forged + ".dat");
        std::filesystem::remove(file);
        std::filesystem::create_symlink(r.target, file);
        {
            myLog log(dir.file("file.log"));
            network net;
            net.set_file_log(&log);
            EXPECT_FALSE(net.load_from_file(file.c_str()));
            EXPECT_EQ(net.load_failure(), r.reason);
            net.set_file_log(nullptr);
        }
        std::istringstream lines(test_support::read_file(dir.file("file.log")));
        std::vector<std::string> logged;
        for (std::string line; std::getline(lines, line);) {
            if (line.starts_with("network file") || line.starts_with("==>")) logged.push_back(line);
        }
        ASSERT_EQ(logged.size(), 1u) << test_support::read_file(dir.file("file.log"));
        EXPECT_EQ(logged[0], escaped_report_text("network file \"" + outside(file) + "\": not loaded (" + r.reason +
                                                     "), the network starts empty",
                                                 report_text_form::escaped) +
                                 "\r");
    }
}

TEST(NetworkLoad, LoadAndClearGivesTheLoadsResult) {
    test_support::temp_dir dir;
    network net;
    populate(net);
    EXPECT_FALSE(net.load_from_file_and_clear(dir.file("absent.dat").c_str(), true));
    EXPECT_TRUE(fresh_roots(look_at_roots()));
    EXPECT_TRUE(network_lock_free());
}

TEST(NetworkSave, ReplacesAnOlderFileThroughATemporaryOne) {
    test_support::temp_dir dir;
    dir.enter();
    network net;
    net.set_echoline_param(30, 0);
    net.set_echoline_param(6, 1);
    populate(net);
    std::ostringstream expected(std::ios::binary);
    net.save_to_stream(expected);
    struct row {
        const char* name;
        const char* file;  // null: the default name
        bool older;
        bool link;  // the name is a link to another file, which keeps its content
    };
    const row rows[] = {
        {"a new file", "net.dat", false, false},
        {"an older file", "old.dat", true, false},
        {"the default name", nullptr, true, false},
        {"a link to another file", "linked.dat", false, true},
    };
    // A new file, a link's replacement, and one that replaces a file of the
    // umask's mode all get the umask's mode.
    const mode_t mode = 0666 & ~current_umask();
    const std::string other(100, 'o');
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string file = r.file != nullptr ? r.file : "net_o_30_6_4_insightful_operant_7.dat";
        if (r.older) write_file(file, std::string(100000, 'x'));
        if (r.link) {
            write_file("other.dat", other);
            std::filesystem::create_symlink("other.dat", file);
        }
        std::set<std::string> expected_names = entries(".");
        expected_names.insert(file);
        EXPECT_TRUE(net.save_to_file(r.file));
        struct stat st{};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the file is not a regular file";
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(test_support::read_file(file), expected.str());
        if (r.link) {
            EXPECT_EQ(test_support::read_file("other.dat"), other) << "the save wrote through the link";
        }
        EXPECT_EQ(entries("."), expected_names) << "a temporary file was left";
        EXPECT_TRUE(network_lock_free());
    }
    EXPECT_TRUE(net.load_from_file(nullptr));
    EXPECT_EQ(pc::pipeline1_level2_count(), 3);
    EXPECT_EQ(pc::pipeline3_level2_count(), 2);
    EXPECT_EQ(pc::pipeline13_level2_count(), 1);
}

// A group other than the user's own that the user may give a file: any for
// root, else one of the user's other groups; none when there is no such.
std::optional<gid_t> another_settable_group() {
    if (::geteuid() == 0) return ::getegid() + 4242;
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(::getgroups(0, nullptr), 0)));
    groups.resize(static_cast<std::size_t>(std::max(::getgroups(static_cast<int>(groups.size()), groups.data()), 0)));
    for (const gid_t g : groups) {
        if (g != ::getegid()) return g;
    }
    return std::nullopt;
}

// A save replaces the file by a new one: who may read and write the network
// file stays as it was. The new file takes the old one's permission bits,
// also where they are looser than the umask, and its group; only where
// there was no regular file does the umask decide.
TEST(NetworkSave, AReplacedFileKeepsItsPermissionsAndItsGroup) {
    test_support::temp_dir dir;
    dir.enter();
    const umask_set umask_027(027);
    network net;
    populate(net);
    const std::string expected = saved(net);
    const gid_t own = ::getegid();
    const std::optional<gid_t> other = another_settable_group();
    struct row {
        const char* name;
        std::function<void(const std::string&)> prepare;  // null: no file
        mode_t mode;                                      // the new file's
        bool other_group;                                 // it is `other`, not the user's own
    };
    const auto old_file = [](mode_t mode, std::optional<gid_t> group) {
        return [mode, group](const std::string& f) {
            write_file(f, "the trained network");
            ASSERT_EQ(::chmod(f.c_str(), mode), 0);
            if (group) {
                ASSERT_EQ(::chown(f.c_str(), static_cast<uid_t>(-1), *group), 0);
            }
        };
    };
    std::vector<row> rows = {
        {"no file", nullptr, 0640, false},
        {"a private file", old_file(0600, std::nullopt), 0600, false},
        {"a file anyone may read", old_file(0644, std::nullopt), 0644, false},
        {"a read-only file", old_file(0400, std::nullopt), 0400, false},
        {"a link to a private file",
         [](const std::string& f) {
             write_file("private.dat", "someone's");
             ASSERT_EQ(::chmod("private.dat", 0600), 0);
             std::filesystem::create_symlink("private.dat", f);
         },
         0640, false},
    };
    if (other) {
        rows.push_back({"a file the group shares", old_file(0660, other), 0660, true});
    } else {
        std::cout << "the user has no other group: a group's file is not tried\n";
    }
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string file = "net" + std::to_string(n++) + ".dat";
        if (r.prepare) r.prepare(file);
        ASSERT_TRUE(net.save_to_file(file.c_str())) << net.save_failure().text();
        struct stat st{};
        ASSERT_EQ(::lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, r.mode) << std::oct << (st.st_mode & 07777);
        EXPECT_EQ(st.st_gid, r.other_group ? *other : own);
        EXPECT_TRUE(test_support::read_file(file) == expected);
    }
    EXPECT_EQ(test_support::read_file("private.dat"), "someone's");
}

// A file whose group the saving user may not set: the new file keeps the
// user's own group, with the old file's bits, and the save succeeds. Only
// root can make such a file for another user to save over.
TEST(NetworkSave, AGroupTheUserMayNotSetLeavesTheUsersOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of a group another user is not in";
    test_support::temp_dir dir;
    constexpr uid_t nobody = 65534;
    constexpr gid_t nogroup = 65534;
    constexpr gid_t strangers = 4242;
    ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
    const std::string file = dir.file("net.dat");
    write_file(file, "the group's network");
    ASSERT_EQ(::chown(file.c_str(), nobody, strangers), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0660), 0);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nogroup) != 0 || ::setuid(nobody) != 0) _exit(3);
        int status = 0;
        {
            network net;
            populate(net);
            if (!net.save_to_file(file.c_str())) status = 1;
        }
        _exit(status);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "1: the save failed; 3: the child could not become nobody";
    struct stat st{};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0660u) << std::oct << (st.st_mode & 07777);
    EXPECT_EQ(st.st_uid, nobody);
    EXPECT_EQ(st.st_gid, nogroup);
    EXPECT_NE(test_support::read_file(file), "the group's network");
}

TEST(NetworkSave, AFailedSaveLeavesTheDirectoryAsItWas) {
    test_support::temp_dir dir;
    dir.enter();
    struct row {
        const char* name;
        const char* file;
        std::function<void(const std::string&)> prepare;
        std::function<void()> damage;
        const char* reason;  // null: the archive's own
    };
    ai::delay_element<1> stray;
    const auto make_directory = [](const std::string& f) { std::filesystem::create_directory(f); };
    const row rows[] = {
        {"in a missing directory", "nowhere/net.dat", nullptr, nullptr,
         "no temporary file can be made beside it: No such file or directory"},
        {"over a directory", "folder", make_directory, nullptr,
         "the temporary file cannot replace it: Is a directory"},
        // A directory at the name the save once used for its temporary file
        // is not the save's to remove.
        {"over a directory, with a directory at the old temporary name", "folder2",
         [&make_directory](const std::string& f) {
             make_directory(f);
             make_directory(f + ".tmp");
         },
         nullptr, "the temporary file cannot replace it: Is a directory"},
        {"a network the file cannot hold", "old.dat", [](const std::string& f) { write_file(f, "old content"); },
         [&stray] { pc::classifier_buckets->buckets[0][0][0][0][0].inputs.emplace_back()->target = &stray; },
         nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        network net;
        populate(net);
        if (r.damage) r.damage();
        const std::string file = r.file;
        if (r.prepare) r.prepare(file);
        const std::string before = test_support::read_file(file);
        const std::set<std::string> names = entries(".");
        EXPECT_FALSE(net.save_to_file(r.file));
        if (r.reason != nullptr) {
            EXPECT_EQ(net.save_failure().text(), r.reason);
        } else {
            EXPECT_FALSE(net.save_failure().text().empty());
        }
        EXPECT_EQ(entries("."), names) << "what was there is left, nothing else appears";
        if (std::filesystem::is_regular_file(file)) {
            EXPECT_EQ(test_support::read_file(file), before);
        }
        EXPECT_EQ(pc::pipeline1_level2_count(), 3) << "a save changes the network";
        EXPECT_TRUE(network_lock_free());
    }
}

// What lies at the name that the save's temporary file once had, or at any
// other name beside the file, is not the save's: it is neither written, nor
// followed, nor waited on, nor removed, and the save succeeds.
TEST(NetworkSave, LeavesWhatLiesAtTheOldTemporaryName) {
    test_support::temp_dir dir;
    dir.enter();
    network net;
    populate(net);
    std::ostringstream log;
    net.set_file_log(&log);
    const std::string expected = saved(net);
    const std::string target_content = "someone else's file\n";
    struct row {
        const char* name;
        std::function<void(const std::string&)> prepare;
        const char* target;  // where a link leads, or null
        std::string target_content;  // what remains there ("<missing>": nothing)
    };
    const row rows[] = {
        {"a file", [&](const std::string& t) { write_file(t, target_content); }, nullptr, ""},
        {"a link to a file",
         [&](const std::string& t) {
             write_file("target", target_content);
             std::filesystem::create_symlink("target", t);
         },
         "target", target_content},
        {"a link to nothing", [](const std::string& t) { std::filesystem::create_symlink("nothing", t); }, "nothing",
         "<missing>"},
        {"an empty directory", [](const std::string& t) { std::filesystem::create_directory(t); }, nullptr, ""},
        {"a FIFO", [](const std::string& t) { ASSERT_EQ(::mkfifo(t.c_str(), 0644), 0); }, nullptr, ""},
    };
    int n = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string file = "net" + std::to_string(n++) + ".dat";
        const std::string temporary = file + ".tmp";
        r.prepare(temporary);
        struct stat old{};
        ASSERT_EQ(::lstat(temporary.c_str(), &old), 0);
        std::set<std::string> expected_names = entries(".");
        expected_names.insert(file);
        log.str("");

        fifo_watch watch(temporary);
        const bool done = net.save_to_file(file.c_str());
        watch.finish();
        EXPECT_FALSE(watch.blocked()) << "the save waited on the FIFO";
        EXPECT_TRUE(done) << net.save_failure().text();
        EXPECT_EQ(log.str(), "network file \"" + file + "\": saved\n");
        struct stat st{};
        EXPECT_TRUE(::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) << "the file is not a regular file";
        EXPECT_TRUE(test_support::read_file(file) == expected);

        struct stat now{};
        if (::lstat(temporary.c_str(), &now) != 0) {
            ADD_FAILURE() << "it was removed";
        } else {
            EXPECT_EQ(now.st_ino, old.st_ino) << "it was replaced";
            EXPECT_EQ(now.st_mode, old.st_mode);
            EXPECT_EQ(now.st_size, old.st_size) << "it was written";
            if (S_ISREG(now.st_mode)) {
                EXPECT_EQ(test_support::read_file(temporary), target_content);
            }
        }
        if (r.target != nullptr) {
            const std::string target_now = test_support::read_file(r.target);
            EXPECT_TRUE(target_now == r.target_content)
                << "the link's target was written: " << target_now.size() << " bytes";
        }
        EXPECT_EQ(entries("."), expected_names) << "a temporary file was left";
    }
}

// The file system refuses the write half-way: the child process may write
// 8 KiB per file, and gets EFBIG instead of SIGXFSZ beyond that.
TEST(NetworkSave, ASaveThatFailsHalfWayKeepsTheOldFileWhole) {
    test_support::temp_dir dir;
    const std::string file = dir.file("net.dat");
    const std::string old(20000, 'o');
    write_file(file, old);
    const pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{8192, 8192};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
        int status = 0;
        {
            network net;
            populate(net);
            if (net.save_to_file(file.c_str())) status = 1;
            if (entries(dir.path()) != std::set<std::string>{"net.dat"}) status = 2;
            if (net.save_failure().text() != "writing the temporary file failed: File too large") status = 4;
        }
        _exit(status);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "1: the save said it succeeded; 2: a temporary file was left; 4: the reason is not the write's";
    EXPECT_TRUE(test_support::read_file(file) == old) << "the old file is whole";
}

// The mark of a save's temporary file, after the file's name: the form the
// README gives, and a random part of the right form (24 letters or digits).
const std::string k_mark = ".kelvarom-save-";
const std::string k_random = "AbCdEfGhIjKlMnOpQrStUv09";

// What a save leaves when it is killed while its temporary file exists: here
// a child's save ended by SIGXFSZ, the default action of a write past its
// file-size limit, half-way through the write. Two such saves leave two
// files, each of the marked form; the next start removes both.
TEST(NetworkSaveLeftovers, WhatSavesKilledHalfWayLeftIsRemoved) {
    test_support::temp_dir dir;
    const std::string file = dir.file("net.dat");
    for (int save = 0; save < 2; ++save) {
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            std::signal(SIGXFSZ, SIG_DFL);
            const rlimit limit{8192, 8192};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
            network net;
            populate(net);
            net.save_to_file(file.c_str());
            _exit(0);
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the save was not killed: " << status;
    }
    const std::set<std::string> left = entries(dir.path());
    ASSERT_EQ(left.size(), 2u);
    const std::regex marked("net\\.dat\\.kelvarom-save-[A-Za-z0-9]{24}");
    std::string expected;
    for (const std::string& name : left) {
        EXPECT_TRUE(std::regex_match(name, marked)) << name;
        expected += "network file \"" + file + "\": the temporary file \"" + dir.file(name) +
                    "\" of a save that did not finish is removed\n";
    }

    std::ostringstream log;
    ai::remove_save_leftovers(file, log);
    EXPECT_EQ(entries(dir.path()), std::set<std::string>{});
    EXPECT_EQ(log.str(), expected);
}

// Only a regular file of this user with a save's exact mark and no other
// name is removed. What a user made stays whole whatever its name: a copy
// named in the form saves once used (".tmp." and six letters or digits),
// a near miss of the mark, and anything but a regular file at a marked
// name, a second name of a user's file included.
TEST(NetworkSaveLeftovers, OnlyTheProgramsOwnLeftoversAreRemoved) {
    test_support::temp_dir dir;
    const std::string name = "net_o_30_6_4_insightful_operant_7.dat";
    const std::string file = dir.file(name);
    std::string network_copy;
    {
        network net;
        populate(net);
        network_copy = saved(net);
    }
    enum class kind { text, network_file, folder, link_to_file, link_to_nothing, fifo, second_name };
    struct row {
        std::string name;
        kind what;
        bool removed;
    };
    const row rows[] = {
        {name + k_mark + k_random, kind::text, true},
        {name + k_mark + "zZ09aQxY12345678abcdefgh", kind::network_file, true},
        {name + ".tmp.AbC123", kind::text, false},
        {name + ".tmp.backup", kind::network_file, false},
        {name + ".tmp.before", kind::text, false},
        {name + ".tmp.golden", kind::network_file, false},
        {name + ".tmp.v2copy", kind::text, false},
        {name + k_mark + k_random.substr(1), kind::text, false},
        {name + k_mark + k_random + "x", kind::text, false},
        {name + k_mark + k_random.substr(0, 6), kind::text, false},
        {name + k_mark + k_random.substr(1) + "-", kind::text, false},
        {name + k_mark + k_random.substr(1) + "_", kind::text, false},
        {name + k_mark + k_random.substr(1) + ".", kind::text, false},
        {name + k_mark + k_random.substr(2) + "\xc3\xa9", kind::text, false},
        {name + k_mark, kind::text, false},
        {name + ".KELVAROM-SAVE-" + k_random, kind::text, false},
        {name + ".kelvarom-save" + k_random, kind::text, false},
        {name + ".kelvarom-save." + k_random, kind::text, false},
        {name, kind::network_file, false},
        {"x" + name + k_mark + k_random, kind::text, false},
        {"net_c_30_6_4_insightful_operant_7.dat" + k_mark + k_random, kind::text, false},
        {name + k_mark + "Folder" + k_random.substr(6), kind::folder, false},
        {name + k_mark + "Link01" + k_random.substr(6), kind::link_to_file, false},
        {name + k_mark + "Dead01" + k_random.substr(6), kind::link_to_nothing, false},
        {name + k_mark + "Fifo01" + k_random.substr(6), kind::fifo, false},
        {name + k_mark + "Second" + k_random.substr(6), kind::second_name, false},
    };
    const std::string text = "a user's notes";
    write_file(dir.file("target"), text);
    std::set<std::string> kept{"target"};
    for (const row& r : rows) {
        const std::string path = dir.file(r.name);
        switch (r.what) {
        case kind::text: write_file(path, text); break;
        case kind::network_file: write_file(path, network_copy); break;
        case kind::folder: ASSERT_TRUE(std::filesystem::create_directory(path)); break;
        case kind::link_to_file: std::filesystem::create_symlink("target", path); break;
        case kind::link_to_nothing: std::filesystem::create_symlink("nothing", path); break;
        case kind::fifo: ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
        case kind::second_name: std::filesystem::create_hard_link(dir.file("target"), path); break;
        }
        if (!r.removed) kept.insert(r.name);
    }

    std::ostringstream log;
    ai::remove_save_leftovers(file, log);
    EXPECT_EQ(entries(dir.path()), kept);
    EXPECT_EQ(test_support::read_file(dir.file("target")), text);
    std::string expected;
    for (const row& r : rows) {
        if (r.removed) {
            expected += "network file \"" + file + "\": the temporary file \"" + dir.file(r.name) +
                        "\" of a save that did not finish is removed\n";
        } else if (r.what == kind::text || r.what == kind::network_file) {
            EXPECT_TRUE(test_support::read_file(dir.file(r.name)) == (r.what == kind::text ? text : network_copy))
                << r.name << " changed";
        }
    }
    EXPECT_EQ(log.str(), expected);

    // Relative to the current folder, as the program names its file.
    write_file(dir.file(name + k_mark + k_random), text);
    dir.enter();
    std::ostringstream relative;
    ai::remove_save_leftovers(name, relative);
    EXPECT_EQ(entries(dir.path()), kept);
    EXPECT_EQ(relative.str(), "network file \"" + name + "\": the temporary file \"" + name + k_mark + k_random +
                                  "\" of a save that did not finish is removed\n");
}

// A file of the marked form that another user owns, in a folder the
// program's user may write, is not the program's: it stays whole.
TEST(NetworkSaveLeftovers, AnotherUsersFileOfTheMarkedFormStays) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can make a file that another user owns";
    }
    test_support::temp_dir dir;
    const std::string file = dir.file("net.dat");
    const std::string others = file + k_mark + k_random;
    write_file(others, "another user's network");
    ASSERT_EQ(::chown(others.c_str(), 65534, 65534), 0);
    std::ostringstream log;
    ai::remove_save_leftovers(file, log);
    EXPECT_EQ(test_support::read_file(others), "another user's network");
    EXPECT_EQ(log.str(), "");
}

// A leftover in a folder the process may not write to stays, and the log
// says why. As root, whom no folder's bits stop, the removal runs as nobody,
// whose leftover it is.
TEST(NetworkSaveLeftovers, OneThatCannotBeRemovedIsLoggedWithTheReason) {
    test_support::temp_dir dir;
    const std::string file = dir.file("net.dat");
    const std::string leftover = file + k_mark + k_random;
    write_file(leftover, "");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(leftover.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
    const std::string logged = test_support::answer_from_child([&]() -> std::string {
        if (::geteuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            return "child: cannot become nobody";
        }
        std::ostringstream log;
        ai::remove_save_leftovers(file, log);
        return log.str();
    });
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(logged, "network file \"" + file + "\": the temporary file \"" + leftover +
                          "\" of a save that did not finish could not be removed: Permission denied\n");
    EXPECT_TRUE(exists(leftover));
}

TEST(NetworkFiles, EveryLoadAndSaveOfAFileIsLogged) {
    test_support::temp_dir dir;
    network net;
    std::ostringstream log;
    net.set_file_log(&log);
    populate(net);
    const std::string file = dir.file("net.dat");
    const std::string missing = dir.file("absent.dat");
    const std::string text = dir.file("text.dat");
    write_file(text, "no network here");
    ASSERT_TRUE(net.save_to_file(file.c_str()));
    ASSERT_TRUE(net.load_from_file(file.c_str()));
    ASSERT_FALSE(net.load_from_file(missing.c_str()));
    ASSERT_FALSE(net.load_from_file(text.c_str()));
    ASSERT_FALSE(net.save_to_file(dir.file("nowhere/net.dat").c_str()));
    std::istringstream lines(log.str());
    std::string line;
    std::vector<std::string> seen;
    while (std::getline(lines, line)) seen.push_back(line);
    ASSERT_EQ(seen.size(), 5u) << log.str();
    EXPECT_EQ(seen[0], "network file \"" + file + "\": saved");
    EXPECT_EQ(seen[1], "network file \"" + file + "\": loaded");
    EXPECT_EQ(seen[2], "network file \"" + missing + "\": not loaded (no such file), the network starts empty");
    EXPECT_NE(seen[3].find("not loaded (invalid signature)"), std::string::npos) << seen[3];
    EXPECT_NE(seen[4].find("not saved"), std::string::npos) << seen[4];
}

// A trained network saved to a file and loaded back is the network that was
// saved: its file is written again byte for byte, and it goes on learning
// exactly as the network that was never saved.
TEST(NetworkFiles, ATrainedNetworkLoadsBackEqual) {
    test_support::temp_dir dir;
    const std::string file = dir.file("trained.dat");
    network net;
    ai::random15_seed(1);
    populate(net);
    train(net, 0, 150);
    ASSERT_GT(look_at_roots().classifiers, 1) << "the training grows classifiers";
    ASSERT_TRUE(net.save_to_file(file.c_str()));
    const std::string at_save = test_support::read_file(file);
    ai::random15_seed(2);
    train(net, 150, 200);
    const std::string went_on = saved(net);
    ASSERT_NE(went_on, at_save) << "the steps after the save change the network";

    net.destroy_pipelines();
    net.create_pipelines();
    ASSERT_TRUE(net.load_from_file(file.c_str())) << net.load_failure().text();
    EXPECT_EQ(saved(net), at_save);
    ai::random15_seed(2);
    train(net, 150, 200);
    EXPECT_TRUE(saved(net) == went_on) << "the loaded network learns as the saved one would have";
    EXPECT_TRUE(network_lock_free());
}

// A damaged file on disk gives a fresh network that takes its working sizes
// and learns; the file is left as it was, for whoever wants to look at it.
TEST(NetworkFiles, ADamagedFileKeepsTheFreshNetworkAndTheFile) {
    test_support::temp_dir dir;
    network net;
    populate(net);
    ai::random15_seed(3);
    train(net, 0, 40);
    const std::string good = saved(net);
    struct row {
        const char* name;
        std::string content;
        const char* reason;  // what the reason says, in full or in part
    };
    std::string flipped = good;
    flipped[35] = 9;  // the first root's class id
    // A copy that stopped or a full disk cuts a file anywhere: the library's
    // "input stream error" is no reason an operator can act on.
    const char* const cut = "the file ends early";
    const row rows[] = {
        {"cut in the header's signature", good.substr(0, 10), cut},
        {"the header alone", good.substr(0, 35), cut},
        {"cut after the first root's class id", good.substr(0, 37), cut},
        {"cut in half", good.substr(0, good.size() / 2), cut},
        {"the last byte missing", good.substr(0, good.size() - 1), cut},
        {"a class id out of range", flipped, "class id 9 beyond"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string file = dir.file("damaged.dat");
        write_file(file, r.content);
        EXPECT_FALSE(net.load_from_file(file.c_str()));
        EXPECT_NE(net.load_failure().text().find(r.reason), std::string::npos) << net.load_failure().text();
        EXPECT_EQ(net.load_failure().text() == cut, r.reason == cut) << net.load_failure().text();
        EXPECT_FALSE(net.load_file_missing());
        EXPECT_TRUE(fresh_roots(look_at_roots()));
        EXPECT_TRUE(network_lock_free());
        EXPECT_TRUE(test_support::read_file(file) == r.content) << "the damaged file is left as it was";
        EXPECT_FALSE(exists(file + ".tmp"));

        populate(net);
        ai::random15_seed(3);
        train(net, 0, 40);
        EXPECT_TRUE(saved(net) == good) << "the fresh network learns as a new one";
    }
}

// The load button's load: a file that does not load leaves the network in
// memory exactly as it was (the same roots, the same content); one that
// loads replaces it. Both are logged.
TEST(NetworkReload, OnlyAFileThatLoadsReplacesTheNetworkInMemory) {
    test_support::temp_dir dir;
    network net;
    std::ostringstream log;
    net.set_file_log(&log);
    populate(net);
    ai::random15_seed(4);
    train(net, 0, 60);
    const std::string file = dir.file("net.dat");
    ASSERT_TRUE(net.save_to_file(file.c_str()));
    const std::string on_disk = test_support::read_file(file);
    train(net, 60, 90);
    const std::string in_memory = saved(net);
    ASSERT_NE(in_memory, on_disk);
    const ai::pipeline_roots roots = pc::take_roots();
    pc::put_roots(roots);

    struct row {
        const char* name;
        std::string file;
        std::function<void(const std::string&)> prepare;
        const char* reason;  // null: the archive's own
    };
    const row rows[] = {
        {"missing", dir.file("absent.dat"), nullptr, "no such file"},
        {"zero length", dir.file("empty.dat"), [](const std::string& f) { write_file(f, ""); }, "the file is empty"},
        {"cut short", dir.file("cut.dat"),
         [&](const std::string& f) { write_file(f, on_disk.substr(0, on_disk.size() / 3)); },
         "the file ends early"},
        {"a directory", dir.file("folder.dat"), [](const std::string& f) { std::filesystem::create_directory(f); },
         "not a regular file"},
        {"a FIFO", dir.file("fifo.dat"), [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0644), 0); },
         "not a regular file"},
        {"a link to nothing", dir.file("dangling.dat"),
         [](const std::string& f) { std::filesystem::create_symlink("nothing", f); },
         "a link to \"nothing\", which does not exist"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.prepare) r.prepare(r.file);
        log.str("");
        const thread_alloc_policy before = t_alloc_policy;
        fifo_watch watch(r.file);
        EXPECT_FALSE(net.reload_from_file(r.file.c_str()));
        watch.finish();
        EXPECT_FALSE(watch.blocked()) << "the load waited on the FIFO";
        if (r.reason != nullptr) {
            EXPECT_EQ(net.load_failure().text(), r.reason);
        }
        EXPECT_FALSE(net.load_failure().text().empty());
        EXPECT_EQ(log.str(), "network file \"" + r.file + "\": not loaded (" + std::string(net.load_failure().text()) +
                                 "), the network in memory is kept\n");
        EXPECT_EQ(pc::pipeline1_level2, roots.pipeline1_level2);
        EXPECT_EQ(pc::pipeline3_level2, roots.pipeline3_level2);
        EXPECT_EQ(pc::classifier_buckets, roots.classifier_buckets);
        EXPECT_EQ(pc::pipeline13_level2, roots.pipeline13_level2);
        EXPECT_TRUE(saved(net) == in_memory) << "the network in memory changed";
        EXPECT_TRUE(network_lock_free());
        EXPECT_EQ(t_alloc_policy.alignment, before.alignment);
    }

    log.str("");
    ASSERT_TRUE(net.reload_from_file(file.c_str())) << net.load_failure().text();
    EXPECT_EQ(log.str(), "network file \"" + file + "\": loaded\n");
    EXPECT_TRUE(saved(net) == on_disk);
    EXPECT_TRUE(network_lock_free());
}

}  // namespace
