// Where the runtime's reports for the operator go (an exception's report, a
// log that cannot be opened or written, the server's console lines): standard
// output, or, while a console window is open, the window, through the hook
// that the console installs when it opens the window and removes when it
// closes it. The runtime knows nothing of the window itself.
//
// Whatever shows a report (the window, standard output, or nothing: output
// discarded, a pipe nobody reads), the report log keeps it, unless its caller
// writes the same to that log in its own words. The server names the log.
// A report told on standard output is also kept for the next window, which
// shows it when it opens: the window would otherwise cover it. Standard
// output shows a report's bytes as the window and the logs do
// (runtime/report_text.h): no control byte from outside reaches it.
//
// Standard output never holds its caller for long: a reader that stopped
// reading (a full pipe), a reader that went away or a file that cannot grow
// loses the text instead, as a log loses a line it cannot write, and the
// next text that does get through is preceded by one line saying how many
// report lines were lost.
//
// console_report, console_progress, report_without_window and
// write_standard_output may be called from any thread. The caller of the
// first three holds no lock that a hook or the report log takes (a log's own
// lock, the console's curses lock) and nothing that comes after them in the
// lock order; write_standard_output and take_reports_for_window take only
// the output lock, which comes after the curses lock. A hook does its own
// locking and falls back on report_without_window when its window has gone
// by the time it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "runtime/report_text.h"

// `text`: one or more lines, each ended by an own '\n'.
using console_report_hook = void (*)(const report_text& text);

// Whether the caller of a report writes it to the report log itself.
enum class report_logging : bool {
    by_console,  // the report log keeps the report
    by_caller,   // the caller logs the same failure or event in its own words
};

// `hook` null: standard output again.
void set_console_report_hook(console_report_hook hook) noexcept;

// The report log: given each report (by_console) before it is shown, from
// any thread; null: none. Its owner clears it before the log goes.
void set_report_log(console_report_hook log) noexcept;

// Hands `text` to the report log, then to the hook or report_without_window.
void console_report(const report_text& text, report_logging logging = report_logging::by_console);

// A line of the program's progress (its host, its socket, that it waits for
// calls), which its caller logs itself: shown as a report is, but not kept
// for a window that opens later, which has news of its own to show.
void console_progress(const report_text& text);

// A report that no window shows: written to standard output (escaped as
// runtime/report_text.h says) and kept as it is for the next window. What
// is kept is the reports' text since the last window took it, up to
// k_kept_report_bytes, the earliest first.
void report_without_window(const report_text& text);
inline constexpr std::size_t k_kept_report_bytes = 16384;

// What report_without_window kept, for a window that opens now; it is kept
// no longer.
report_text take_reports_for_window();

// Writes `text` (the program's own, or escaped already) to standard output
// (descriptor 1) as it is, or as much of it as can be written within a
// short wait (none while output is being lost); what cannot be written is
// dropped and its lines counted. A standard output that was closed when the
// process started counts as /dev/null: nothing is written, nothing lost.
// Never throws for a failed write.
void write_standard_output(const std::string& text);

// The report lines that standard output has lost since the process began.
std::uint64_t standard_output_lines_lost();

// "N report lines were lost." ("1 report line was lost."), as every notice
// of lost report lines ends.
std::string report_lines_lost_text(std::uint64_t lines);
