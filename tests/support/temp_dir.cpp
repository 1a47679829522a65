/*
 * Makes a uniquely named directory, optionally works inside it, and removes it with its content on
 * destruction; a separate helper reads whole files.
 */
#include "tests/support/temp_dir.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test_support {

temp_dir::temp_dir() {
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/kv_test_XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    root = pattern;
}

temp_dir::~temp_dir() {
    // Empty unless enter() recorded a directory to return to.
    if (!previous_cwd.empty()) {
        if (chdir(previous_cwd.c_str()) != 0) {
            // The test's directory is gone either way.
        }
    }
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

void temp_dir::enter() {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr) previous_cwd = cwd;
    if (chdir(root.c_str()) != 0) throw std::runtime_error("chdir failed: " + root);
}

std::string temp_dir::file_starting_with(const std::string& prefix) const {
    // The iteration order is unspecified, so a prefix should match one file.
    for (const auto& entry : std::filesystem::directory_iterator(root)) {
        if (entry.path().filename().string().starts_with(prefix)) return entry.path().string();
    }
    return "";
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "<missing>";
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace test_support
