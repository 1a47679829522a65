#include "tests/support/terminfo_entry.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace test_support {

terminfo_entry::terminfo_entry(int rows, int cols, const std::string& capabilities) : term("kv-sized") {
    const std::string source = dir.file("entry.src");
    {
        std::ofstream out(source);
        // The size comes before "use=", which would give tmux-256color's.
        out << term << "|tmux-256color of a test's own size,\n\t"
            << (rows > 0 ? "lines#" + std::to_string(rows) : std::string("lines@")) << ", "
            << (cols > 0 ? "cols#" + std::to_string(cols) : std::string("cols@")) << ", " << capabilities
            << " use=tmux-256color,\n";
    }
    // Without TERMINFO, tic finds tmux-256color where the system keeps it.
    const std::string command =
        "env -u TERMINFO tic -x -o '" + dir.path() + "' '" + source + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("tic could not compile " + source);
}

void terminfo_entry::use_here() const {
    setenv("TERM", term.c_str(), 1);
    setenv("TERMINFO", dir.path().c_str(), 1);
}

}  // namespace test_support
