// A fresh directory under /tmp that a test works in; removed with everything
// in it when the object goes. enter() makes it the current directory until
// then, for code that writes files by relative name.
#pragma once

#include <string>

namespace test_support {

class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir&) = delete;
    temp_dir& operator=(const temp_dir&) = delete;

    const std::string& path() const { return root; }
    std::string file(const std::string& name) const { return root + "/" + name; }
    // The path of the first file whose name starts with `prefix` (for names
    // made from the time), or "" when there is none.
    std::string file_starting_with(const std::string& prefix) const;
    void enter();

private:
    std::string root;
    std::string previous_cwd;
};

// The whole content of a file, or "<missing>" when it cannot be read.
std::string read_file(const std::string& path);

}  // namespace test_support
