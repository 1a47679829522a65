// The stream buffer behind myLog: writes text with CR LF line ends and hands
// each line to the file whole, so that lines written by several threads at
// once never interleave.
//
// Characters collect per thread until a newline (or a flush by that thread)
// sends them to the file in one write, shown as a report shows them
// (runtime/report_text.h): a control byte or a backslash from a name or a
// peer reaches the file escaped, while ordinary text is written as it is.
// Text from outside comes in as a report_text (its operator<<): a line end
// in it is shown escaped and ends no line.
// A write that fails (a full disk, a file grown to its limit, a FIFO whose
// reader takes nothing within a short wait) loses that line only: the
// stream is never told, so writing goes on. A regular file gives back the
// part of the line that reached it, so that it holds whole lines only;
// where that part cannot be taken back (a FIFO), it is ended as a line of
// its own before the next line. The console hears once that lines are
// being lost, and again only after a write has succeeded in between.
// While lines are being lost, a write that cannot proceed at once gives up
// at once.
//
// A file is opened without waiting: a FIFO without a reader cannot be
// opened. A held file is not touched at all until open_held: its lines
// collect in memory, and a buffer closed while still held leaves no trace.
//
// Safe to use from any number of threads; open, hold and close must not race
// with writes, open_held may. The console report runs after the buffer's own
// lock is let go.
#pragma once

#include <atomic>
#include <streambuf>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/thread_annotations.h"
#include "runtime/annotated_mutex.h"
#include "runtime/report_text.h"

class log_file_buffer : public std::streambuf {
public:
    log_file_buffer() = default;
    ~log_file_buffer() override;
    log_file_buffer(const log_file_buffer&) = delete;
    log_file_buffer& operator=(const log_file_buffer&) = delete;

    // Opens (creating it, truncating unless `append`) the file, closing the
    // one that is open first. False when it cannot be opened; open_error()
    // then says why.
    bool open(const std::string& path, bool append);
    // Closes the open file and keeps the lines that follow for `path`.
    void hold(const std::string& path);
    // Opens the held file, truncating it, and writes what was kept for it.
    // False when it cannot be opened (what was kept is then dropped; why:
    // open_error()) or nothing is held.
    bool open_held();
    // The system's error number of the last open that failed; 0 after one
    // that succeeded.
    int open_error() const;
    // Writes every thread's unfinished line, then closes; a held file is
    // dropped. False when nothing was open or a write or the close failed.
    bool close();
    // From now on the file takes only what the thread that calls
    // admit_closer writes: every other line of any thread, one left
    // unfinished before too, is dropped. Until the next open or hold.
    void seal();
    // Lets the calling thread write to a sealed file: its closer's footer.
    void admit_closer();
    // A held file counts as open.
    bool is_open() const { return fd >= 0 || held; }
    bool is_held() const { return held; }
    // Adds `text`, which came from outside, to the calling thread's line.
    void put_outside(std::string_view text);

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    // Whether a line of the calling thread is taken.
    bool takes_lines_locked() const KV_REQUIRES(mutex);
    // Writes the line and empties it; false when it was lost. A first loss
    // since the last good write puts the console's notice into `notice`.
    bool write_pending_locked(std::string& line, report_text& notice) KV_REQUIRES(mutex);
    // Cuts the last `written` bytes off a regular file, which end at its
    // position; false when they cannot be taken back.
    bool take_back_locked(std::size_t written) KV_REQUIRES(mutex);
    // The bytes written within `wait_ms` before a failure, and the failure's
    // errno (0: none; EAGAIN: no room in time).
    std::size_t write_within(const std::string& text, int wait_ms, int& error);

    mutable annotated_mutex mutex;
    int fd = -1;
    // Changed under `mutex`.
    std::atomic<bool> held{false};
    std::string held_lines KV_GUARDED_BY(mutex);
    std::string path KV_GUARDED_BY(mutex);
    int last_open_error KV_GUARDED_BY(mutex) = 0;
    // The file does not end at a line end: a failed write left part of a
    // line in it.
    bool cut_line KV_GUARDED_BY(mutex) = false;
    // Lines are being lost, and the console has been told.
    bool losing KV_GUARDED_BY(mutex) = false;
    bool sealed KV_GUARDED_BY(mutex) = false;
    std::thread::id closer KV_GUARDED_BY(mutex);
    std::unordered_map<std::thread::id, report_text> pending KV_GUARDED_BY(mutex);
};

