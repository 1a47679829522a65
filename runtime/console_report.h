// Where the runtime's reports for the operator go (an exception's report, a
// log that cannot be opened or written): standard output, or, while a console
// window is open, the window, through the hook that the console installs
// when it opens the window and removes when it closes it. The runtime knows
// nothing of the window itself.
//
// console_report may be called from any thread. The caller holds no lock
// that a hook takes (the console's curses lock) and nothing that comes after
// it in the lock order. A hook does its own locking and falls back on
// standard output when its window has gone by the time it runs.
#pragma once

#include <string>

// `text`: one or more lines, each ended by '\n'.
using console_report_hook = void (*)(const std::string& text);

// Null: standard output again.
void set_console_report_hook(console_report_hook hook) noexcept;

// Hands `text` to the hook, or writes it to standard output and flushes.
void console_report(const std::string& text);
