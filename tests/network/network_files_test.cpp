// The network's files around their content: the checks before a load and
// its fallback to fresh lists, and the replacement of a file by a save.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "network/network.h"
#include "runtime/my_flexi_semaphore.h"
#include "runtime/thread_alloc_policy.h"
#include "tests/network/network_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace net_tests;
using pc = ai::pipelines_collection;

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

TEST(NetworkLoad, AFileThatHoldsNoNetworkGivesFalseAndFourFreshRoots) {
    test_support::temp_dir dir;
    struct row {
        const char* name;
        std::string file;
        std::function<void(const std::string&)> prepare;
    };
    const row rows[] = {
        {"missing", dir.file("absent.dat"), nullptr},
        {"zero length", dir.file("empty.dat"), [](const std::string& f) { write_file(f, ""); }},
        {"not an archive", dir.file("text.dat"), [](const std::string& f) { write_file(f, "no network here\n"); }},
        {"a directory", dir.file("folder.dat"), [](const std::string& f) { std::filesystem::create_directory(f); }},
        {"in a missing directory", dir.file("nowhere/net.dat"), nullptr},
        {"empty name", "", nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        if (r.prepare) r.prepare(r.file);
        network net;
        populate(net);
        const thread_alloc_policy before = t_alloc_policy;
        EXPECT_FALSE(net.load_from_file(r.file.c_str()));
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

TEST(NetworkLoad, LoadAndClearGivesTheLoadsResult) {
    test_support::temp_dir dir;
    network net;
    populate(net);
    EXPECT_FALSE(net.load_from_file_and_clear(dir.file("absent.dat").c_str(), true));
    EXPECT_TRUE(fresh_roots(look_at_roots()));
    EXPECT_TRUE(network_lock_free());
}

// Until the network's content can be written, every save fails; what matters
// here is that a failed save never harms the file that was there.
TEST(NetworkSave, AFailedSaveLeavesTheExistingFileAndNoTemporary) {
    test_support::temp_dir dir;
    dir.enter();
    struct row {
        const char* name;
        const char* file;  // null: the default name
        std::function<void(const std::string&)> prepare;
    };
    const row rows[] = {
        {"new file", "net.dat", nullptr},
        {"the default name", nullptr, nullptr},
        {"an existing file", "old.dat", [](const std::string& f) { write_file(f, "old content"); }},
        {"in a missing directory", "nowhere/net.dat", nullptr},
        {"over a directory", "folder", [](const std::string& f) { std::filesystem::create_directory(f); }},
    };
    network net;
    net.set_echoline_param(30, 0);
    net.set_echoline_param(6, 1);
    populate(net);
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        const std::string file = r.file != nullptr ? r.file : "net_o_30_6_4_insightful_operant_7.dat";
        if (r.prepare) r.prepare(file);
        const std::string before = test_support::read_file(file);
        EXPECT_FALSE(net.save_to_file(r.file));
        EXPECT_FALSE(exists(file + ".tmp")) << "temporary file left behind";
        EXPECT_EQ(exists(file), r.prepare != nullptr) << "what was there is left, nothing else appears";
        if (std::filesystem::is_regular_file(file)) {
            EXPECT_EQ(test_support::read_file(file), before);
        }
        EXPECT_EQ(pc::pipeline1_level2_count(), 3) << "a save changes the network";
        EXPECT_TRUE(network_lock_free());
    }
}

}  // namespace
