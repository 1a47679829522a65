// The stream buffer behind myLog: writes text with CR LF line ends and hands
// each line to the file whole, so that lines written by several threads at
// once never interleave.
//
// Characters collect per thread until a newline (or a flush by that thread)
// sends them to the file in one write. Safe to use from any number of
// threads; open and close must not race with writes.
#pragma once

#include <streambuf>
#include <string>
#include <thread>
#include <unordered_map>

#include "platform/thread_annotations.h"
#include "runtime/annotated_mutex.h"

class log_file_buffer : public std::streambuf {
public:
    log_file_buffer() = default;
    ~log_file_buffer() override;
    log_file_buffer(const log_file_buffer&) = delete;
    log_file_buffer& operator=(const log_file_buffer&) = delete;

    // Opens (creating it, truncating unless `append`) the file, closing the
    // one that is open first. False when it cannot be opened.
    bool open(const std::string& path, bool append);
    // Writes every thread's unfinished line, then closes. False when nothing
    // was open or a write or the close failed.
    bool close();
    bool is_open() const { return fd >= 0; }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    bool write_all(const std::string& text);
    bool write_pending_locked(std::string& line) KV_REQUIRES(mutex);

    annotated_mutex mutex;
    int fd = -1;
    std::unordered_map<std::thread::id, std::string> pending KV_GUARDED_BY(mutex);
};
