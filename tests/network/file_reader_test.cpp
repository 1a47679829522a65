// The reader under a network file's load: what it reads after each seek, the
// budget the archive takes from it, and a read that fails.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "network/file_reader.h"
#include "network/network.h"
#include "persistence/binary_archive.h"
#include "tests/network/network_test_support.h"
#include "tests/support/temp_dir.h"

namespace {

// Longer than the reader's buffer, so that seeks land in and beyond it.
constexpr std::size_t k_length = 200000;

std::string pattern() {
    std::string bytes(k_length, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    return bytes;
}

int open_file(const std::string& path) { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }

TEST(FileReader, ReadsOnFromWhereEachSeekLeadsIt) {
    test_support::temp_dir dir;
    const std::string file = dir.file("bytes");
    const std::string bytes = pattern();
    std::ofstream(file, std::ios::binary) << bytes;
    ai::file_reader reader(open_file(file));
    using pos = std::streambuf::pos_type;

    struct row {
        const char* name;
        std::streamoff read_before;  // bytes read before the seek
        std::streamoff offset;
        std::ios_base::seekdir dir;
        std::streamoff expected;  // where the seek lands
    };
    const row rows[] = {
        {"where it stands, at the start", 0, 0, std::ios_base::cur, 0},
        {"where it stands, inside the buffer", 100, 0, std::ios_base::cur, 100},
        {"forward from where it stands", 100, 50, std::ios_base::cur, 150},
        {"back from where it stands", 70000, -10, std::ios_base::cur, 69990},
        {"the end", 100, 0, std::ios_base::end, static_cast<std::streamoff>(k_length)},
        {"before the end", 0, -30, std::ios_base::end, static_cast<std::streamoff>(k_length) - 30},
        {"a place just before the buffer's end", 10, 65530, std::ios_base::beg, 65530},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(reader.pubseekpos(0, std::ios_base::in), pos(0));
        std::string skipped(static_cast<std::size_t>(r.read_before), '\0');
        ASSERT_EQ(reader.sgetn(skipped.data(), r.read_before), r.read_before);
        EXPECT_EQ(reader.pubseekoff(r.offset, r.dir, std::ios_base::in), pos(r.expected));
        std::string next(20, '\0');
        const std::streamsize got = reader.sgetn(next.data(), 20);
        next.resize(static_cast<std::size_t>(got));
        EXPECT_EQ(next, bytes.substr(static_cast<std::size_t>(r.expected), 20));
    }
    EXPECT_EQ(reader.pubseekoff(0, std::ios_base::cur, std::ios_base::out), pos(-1)) << "it writes nothing";
    EXPECT_EQ(reader.read_error(), 0);
}

// The loader bounds its memory by the length that follows the archive's
// start: a reader that could not seek would leave it unbounded.
TEST(FileReader, TheArchiveTakesItsBudgetFromTheFilesLength) {
    test_support::temp_dir dir;
    const std::string file = dir.file("net.dat");
    std::string bytes;
    {
        net_tests::network net;
        std::ostringstream out(std::ios::binary);
        net.save_to_stream(out);
        bytes = std::move(out).str();
    }
    bytes.resize(k_length, '\0');
    std::ofstream(file, std::ios::binary) << bytes;
    ai::file_reader reader(open_file(file));
    persistence::binary_iarchive archive(reader);
    EXPECT_EQ(archive.allocation_budget(),
              std::max<std::uint64_t>(persistence::load_allocation_floor, k_length * persistence::load_bytes_per_file_byte));
}

TEST(FileReader, AReadThatFailsEndsTheStreamAndIsKept) {
    test_support::temp_dir dir;
    const std::string file = dir.file("short");
    std::ofstream(file, std::ios::binary) << "ab";
    ai::file_reader plain(open_file(file));
    EXPECT_EQ(plain.sbumpc(), 'a');
    EXPECT_EQ(plain.sbumpc(), 'b');
    EXPECT_EQ(plain.sgetc(), std::char_traits<char>::eof());
    EXPECT_EQ(plain.read_error(), 0) << "the end of a file is no failure";

    // Its first page is never mapped: reading the start fails.
    ai::file_reader failing(open_file("/proc/self/mem"));
    EXPECT_EQ(failing.sgetc(), std::char_traits<char>::eof());
    EXPECT_EQ(failing.read_error(), EIO);
}

}  // namespace
