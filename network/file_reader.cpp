/*
 * Feeds a stream from a file descriptor through one 64 KiB buffer, keeping the descriptor's offset
 * at the end of the buffered bytes, so that underflow refills only an empty get area and a
 * successful seek discards what was buffered.
 */
#include "network/file_reader.h"

#include <unistd.h>

#include <cerrno>

namespace ai {

file_reader::file_reader(int fd) : fd_(fd), buffer_(64 * 1024) {
    setg(buffer_.data(), buffer_.data(), buffer_.data());
}

file_reader::~file_reader() { ::close(fd_); }

file_reader::int_type file_reader::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    for (;;) {
        const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) read_error_ = errno;
        if (n <= 0) return traits_type::eof();
        setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
        return traits_type::to_int_type(*gptr());
    }
}

file_reader::pos_type file_reader::seekoff(off_type offset, std::ios_base::seekdir dir,
                                           std::ios_base::openmode which) {
    if ((which & std::ios_base::in) == 0) return pos_type(off_type(-1));
    int whence = SEEK_SET;
    if (dir == std::ios_base::cur) {
        // The descriptor is ahead of the reader by what is buffered.
        offset -= egptr() - gptr();
        // With 65536 bytes buffered and 100 consumed, a seek by 0 becomes -65436 from the
        // descriptor's offset and reports 100.
        whence = SEEK_CUR;
    } else if (dir == std::ios_base::end) {
        whence = SEEK_END;
    }
    const off_t at = ::lseek(fd_, offset, whence);
    // The get area is still untouched here, so after a failed seek the buffered characters remain
    // readable.
    if (at < 0) return pos_type(off_type(-1));
    setg(buffer_.data(), buffer_.data(), buffer_.data());
    return pos_type(off_type(at));
}

file_reader::pos_type file_reader::seekpos(pos_type position, std::ios_base::openmode which) {
    return seekoff(off_type(position), std::ios_base::beg, which);
}

}  // namespace ai
