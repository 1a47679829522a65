// Where the runtime's reports for the operator go (an exception's report, a
// log that cannot be opened or written, the server's console lines): standard
// output, or, while a console window is open, the window, through the hook
// that the console installs when it opens the window and removes when it
// closes it. The runtime knows nothing of the window itself.
//
// Standard output never holds its caller for long: a reader that stopped
// reading (a full pipe), a reader that went away or a file that cannot grow
// loses the text instead, as a log loses a line it cannot write, and the
// next text that does get through is preceded by one line saying how many
// report lines were lost.
//
// console_report and write_standard_output may be called from any thread.
// The caller of console_report holds no lock that a hook takes (the
// console's curses lock) and nothing that comes after it in the lock order;
// write_standard_output takes only its own lock, which comes after the
// curses lock. A hook does its own locking and falls back on
// write_standard_output when its window has gone by the time it runs.
#pragma once

#include <cstdint>
#include <string>

// `text`: one or more lines, each ended by '\n'.
using console_report_hook = void (*)(const std::string& text);

// Null: standard output again.
void set_console_report_hook(console_report_hook hook) noexcept;

// Hands `text` to the hook, or to write_standard_output.
void console_report(const std::string& text);

// Writes `text` to standard output (descriptor 1) as it is, or as much of it
// as can be written within a short wait (none while output is being lost);
// what cannot be written is dropped and its lines counted. Never throws for
// a failed write.
void write_standard_output(const std::string& text);

// The report lines that standard output has lost since the process began.
std::uint64_t standard_output_lines_lost();

// "N report lines were lost." ("1 report line was lost."), as every notice
// of lost report lines ends.
std::string report_lines_lost_text(std::uint64_t lines);
