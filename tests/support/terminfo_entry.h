// A terminal type of a test's own: tmux-256color with the size its
// description gives (terminfo's "lines" and "cols"), or with none, and any
// capabilities of the test's own, compiled
// by tic into a fresh directory that is removed with the object. A process
// finds it by its name in TERM and the directory in TERMINFO.
#pragma once

#include <string>

#include "tests/support/temp_dir.h"

namespace test_support {

class terminfo_entry {
public:
    // The size the type describes; 0 x 0: none (curses then falls back on
    // 24 x 80). `capabilities`, terminfo's source form ("npc, bel=^G$<5/>,"),
    // stand before tmux-256color's. Throws when tic cannot compile it.
    terminfo_entry(int rows, int cols, const std::string& capabilities = "");

    const std::string& name() const { return term; }
    const std::string& directory() const { return dir.path(); }
    // Sets TERM and TERMINFO of this process.
    void use_here() const;

private:
    temp_dir dir;
    std::string term;
};

}  // namespace test_support
