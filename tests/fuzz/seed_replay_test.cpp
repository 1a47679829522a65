// Every seed of the fuzz corpora through its target's body, as the fuzzers
// start from them: whole, each seed must load (or be read to its end) and
// keep the body's promises; cut short at a spread of lengths, a file must
// fail to load and still keep them (a failed load's promises are checked).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fuzz/broken_promise.h"
#include "fuzz/frame_reader_check.h"
#include "fuzz/list_file_check.h"
#include "fuzz/network_file_check.h"
#include "fuzz/seeds.h"
#include "tests/support/temp_dir.h"

namespace {

using file_body = std::function<std::optional<std::string>(const std::uint8_t*, std::size_t)>;

// The lengths a seed is cut to: inside the archive header, right after it,
// nine spread over the rest, and one byte short.
std::vector<std::size_t> cuts(std::size_t size) {
    std::vector<std::size_t> lengths{2, 34, 35, 36};
    for (std::size_t k = 1; k < 10; ++k) lengths.push_back(size * k / 10);
    lengths.push_back(size - 1);
    std::vector<std::size_t> within;
    for (std::size_t n : lengths) {
        if (n < size) within.push_back(n);
    }
    return within;
}

// The body on one input; a broken promise is the test's failure.
template <class Body>
auto run(const Body& check, const std::string& bytes, const std::string& what) {
    try {
        return check(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    } catch (const fuzz::broken_promise& e) {
        ADD_FAILURE() << what << ": " << e.what();
    }
    return decltype(check(nullptr, 0)){};
}

// A seed is the program's own save: what it loads as saves to its bytes.
void replay_file_seeds(const std::vector<fuzz::seed>& seeds, const file_body& check) {
    ASSERT_FALSE(seeds.empty());
    for (const fuzz::seed& s : seeds) {
        const std::optional<std::string> saved = run(check, s.bytes, s.name);
        EXPECT_TRUE(saved.has_value()) << s.name << " does not load";
        EXPECT_TRUE(saved == s.bytes) << s.name << " does not save to its own bytes";
        for (std::size_t n : cuts(s.bytes.size())) {
            const std::string what = s.name + " cut to " + std::to_string(n) + " bytes";
            EXPECT_FALSE(run(check, s.bytes.substr(0, n), what).has_value()) << what << " loads";
        }
    }
}

TEST(FuzzSeeds, ListFilesKeepTheTargetsPromises) { replay_file_seeds(fuzz::list_file_seeds(), fuzz::check_list_file); }

TEST(FuzzSeeds, NetworkFilesKeepTheTargetsPromises) {
    // The seeds' network is gone before the body makes its own.
    const std::vector<fuzz::seed> seeds = fuzz::network_file_seeds();
    replay_file_seeds(seeds, fuzz::check_network_file);
}

TEST(FuzzSeeds, FrameStreamsKeepTheTargetsPromises) {
    test_support::temp_dir dir;  // the socket layer's logs
    dir.enter();
    const std::vector<fuzz::seed> seeds = fuzz::frame_seeds();
    ASSERT_FALSE(seeds.empty());
    for (const fuzz::seed& s : seeds) {
        EXPECT_TRUE(run(fuzz::check_frame_reader, s.bytes, s.name)) << s.name << " is not read";
        // A stream that stops anywhere (the seed's piece sizes kept).
        for (std::size_t n : cuts(s.bytes.size())) {
            const std::string what = s.name + " cut to " + std::to_string(n) + " bytes";
            run(fuzz::check_frame_reader, s.bytes.substr(0, n), what);
        }
    }
}

}  // namespace
