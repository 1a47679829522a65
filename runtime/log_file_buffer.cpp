#include "runtime/log_file_buffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

log_file_buffer::~log_file_buffer() { close(); }

bool log_file_buffer::open(const std::string& path, bool append) {
    close();
    const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    annotated_lock lock(mutex);
    fd = ::open(path.c_str(), flags, 0666);
    return fd >= 0;
}

bool log_file_buffer::close() {
    annotated_lock lock(mutex);
    if (fd < 0) return false;
    bool ok = true;
    for (auto& [thread, line] : pending) ok = write_pending_locked(line) && ok;
    pending.clear();
    ok = ::close(fd) == 0 && ok;
    fd = -1;
    return ok;
}

log_file_buffer::int_type log_file_buffer::overflow(int_type ch) {
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    const char c = traits_type::to_char_type(ch);
    return xsputn(&c, 1) == 1 ? ch : traits_type::eof();
}

std::streamsize log_file_buffer::xsputn(const char* s, std::streamsize n) {
    annotated_lock lock(mutex);
    if (fd < 0) return 0;
    std::string& line = pending[std::this_thread::get_id()];
    for (std::streamsize i = 0; i < n; ++i) {
        if (s[i] != '\n') {
            line += s[i];
            continue;
        }
        line += "\r\n";
        if (!write_pending_locked(line)) return i;
    }
    return n;
}

int log_file_buffer::sync() {
    annotated_lock lock(mutex);
    if (fd < 0) return 0;
    auto it = pending.find(std::this_thread::get_id());
    if (it == pending.end()) return 0;
    const bool ok = write_pending_locked(it->second);
    pending.erase(it);
    return ok ? 0 : -1;
}

bool log_file_buffer::write_pending_locked(std::string& line) {
    const bool ok = write_all(line);
    line.clear();
    return ok;
}

bool log_file_buffer::write_all(const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    return true;
}
