// myLog: a text log file with a dated header when a file is opened and a
// footer with the execution time when the log is destroyed.
//
// Owners write content lines with the ordinary insertion operators; lines end
// with CR LF in the file. A line written by one thread is never split by
// another thread's output, but owners that format a line in several
// insertions from several threads still serialise those themselves. A log
// whose file cannot be opened says so on the console (console_report.h),
// naming the file and the system's reason, and switches itself off (level
// 4): it swallows everything until its owner opens another file. A line that
// cannot be written is lost alone; the log goes on (log_file_buffer.h).
// Nothing waits on the file: a FIFO without a reader cannot be opened, one
// whose reader stalls loses lines.
//
// A log that outlives the exit (a static one that must stay usable while it
// runs: runtime/never_destroyed.h) is ended by close instead of its
// destructor.
//
// A held log (constructed with `held_log`) touches no file until openHeld:
// its header and lines wait in memory, and a held log destroyed before that
// leaves no trace. openHeld may run while other threads write lines.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "runtime/log_file_buffer.h"

namespace detail {
// Constructed before the stream that points at it.
struct log_buffer_holder {
    log_file_buffer buffer;
};
}  // namespace detail

// Tag of the constructor of a held log.
struct held_log_t {
    explicit held_log_t() = default;
};
inline constexpr held_log_t held_log{};

class myLog : private detail::log_buffer_holder, public std::ostream {
public:
    myLog();  // "syslog.log"
    explicit myLog(const std::string& name);
    // A level of 4 or more opens nothing and writes no header or footer.
    myLog(const std::string& name, std::int32_t level);
    // Held: `name` is opened (truncated) by openHeld, not before.
    myLog(const std::string& name, held_log_t);
    ~myLog() override;
    myLog(const myLog&) = delete;
    myLog& operator=(const myLog&) = delete;

    // An empty name means "syslog.log". open truncates, openAppend appends;
    // both close the open file first (without a footer) and write a header.
    void open(const std::string& name);
    void openAppend(const std::string& name);
    void openFile(const std::string& name, std::ios_base::openmode mode);
    // Opens the held file, truncating it, with the header and the lines
    // written so far; a failure is told and switches the log off as a failed
    // open does. Nothing when the log is not held (an open since then
    // dropped what was held).
    void openHeld();
    // What the destructor does: writes the footer and closes the file, or
    // drops a held one. The log stays usable: it writes nothing until it is
    // opened again, and a second close does nothing. Lines that other threads
    // write meanwhile are written whole before the footer or dropped.
    void close();
    // The log's last lines are written: from now on it takes nothing but
    // the footer that close writes; a line of any thread, written later or
    // left unfinished, is dropped. An open lifts the seal.
    void seal();

    // The current local time: "DATE: 01/31/08 - 14:05:09" and the file name
    // right-aligned in 30 characters, or for a file name "01.31.08 - 14-05-09".
    std::string getDateTimeText(bool forFileName) const;
    void writeHeader(bool withExecutionTime);
    // "Execution time: M minutes S seconds" since construction (or
    // restartClock), on the run clock (platform/clock.h), which a step of
    // the wall clock does not move.
    std::string executionTimeText() const;
    void getExecutionTime(std::int32_t& minutes, std::int32_t& seconds) const;
    void restartClock();

    const std::string& getFileName() const { return fileName; }
    std::int32_t getLevel() const { return level; }

private:
    // The console's notice of a file that cannot be opened, with the
    // system's reason for `error`; the log is off.
    void failedOpen(const std::string& path, int error);

    std::string fileName;
    std::int32_t level = 1;
    // Run-clock seconds at construction or restartClock.
    std::int64_t startTime = 0;
    // The level before a failed open switched the log off; -1 when it is not
    // off for that reason.
    std::int32_t levelBeforeFailedOpen = -1;
};
