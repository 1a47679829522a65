// A stream buffer that reads an open file descriptor, for loading the network
// file through the very descriptor whose kind was checked, so that nothing can
// take the file's name between the check and the read.
//
// It seeks (the loader bounds its memory by the file's length, which it finds
// by seeking to the end), and a read that fails ends the stream like the
// file's end but is kept, so that a caller can tell it from a file cut short.
//
// The caller hands over a descriptor open for reading, which the buffer
// closes when it goes; one thread uses it at a time.
#pragma once

#include <streambuf>
#include <vector>

namespace ai {

class file_reader : public std::streambuf {
public:
    explicit file_reader(int fd);
    ~file_reader() override;
    file_reader(const file_reader&) = delete;
    file_reader& operator=(const file_reader&) = delete;

    // The errno of the read that failed, or 0.
    int read_error() const noexcept { return read_error_; }

protected:
    int_type underflow() override;
    pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override;
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    int fd_;
    std::vector<char> buffer_;
    int read_error_ = 0;
};

}  // namespace ai
