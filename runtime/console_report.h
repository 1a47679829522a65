// Where the runtime's reports for the operator go (an exception's report, a
// log that cannot be opened or written, the server's console lines): standard
// output, or, while a console window is open, the window, through the hook
// that the console installs when it opens the window and removes when it
// closes it. The runtime knows nothing of the window itself.
//
// A window holds a report for a while only; the console that installs the
// hook names a log that keeps every report given to the hook, unless its
// caller writes the same to that log in its own words. Reports on standard
// output are not logged.
//
// Standard output never holds its caller for long: a reader that stopped
// reading (a full pipe), a reader that went away or a file that cannot grow
// loses the text instead, as a log loses a line it cannot write, and the
// next text that does get through is preceded by one line saying how many
// report lines were lost.
//
// console_report and write_standard_output may be called from any thread.
// The caller of console_report holds no lock that a hook or the log takes
// (a log's own lock, the console's curses lock) and nothing that comes after
// them in the lock order; write_standard_output takes only its own lock,
// which comes after the curses lock. A hook does its own locking and falls
// back on write_standard_output when its window has gone by the time it
// runs.
#pragma once

#include <cstdint>
#include <string>

// `text`: one or more lines, each ended by '\n'.
using console_report_hook = void (*)(const std::string& text);

// Whether the caller of a report writes it to the log of the console's
// reports itself.
enum class report_logging : bool {
    by_console,  // the log keeps the report if the hook takes it
    by_caller,   // the caller logs the same failure or event in its own words
};

// `hook` null: standard output again. `log`, if not null, is given each
// report that the hook is given, before the hook.
void set_console_report_hook(console_report_hook hook, console_report_hook log = nullptr) noexcept;

// Hands `text` to the hook (and the log), or to write_standard_output.
void console_report(const std::string& text, report_logging logging = report_logging::by_console);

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
