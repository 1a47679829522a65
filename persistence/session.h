// One save or load of a file: the archive together with the thread's
// allocation policy around it.
//
// Both first drop a pending pool request, so the archive itself never is a
// pool chunk. A load session reads the header when it is made (and throws,
// leaving alignment alone, when the header is bad); from then on every heap
// block of the thread is 16-byte aligned. Its end destroys the archive first, so that the
// library's tables go back while the policy that made them still holds, then
// restores alignment and keep_alignment and clears the pool settings, whether
// the load succeeded or not. A save session writes the header; its end
// clears pool_request and pool_free_min_zero_bits.
//
// Caller: one session per thread at a time; the stream outlives the session.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>

#include "persistence/binary_archive.h"

namespace persistence {

class load_session {
public:
    explicit load_session(std::istream& in);
    ~load_session();
    load_session(const load_session&) = delete;
    load_session& operator=(const load_session&) = delete;

    binary_iarchive& archive() noexcept { return *archive_; }

private:
    std::unique_ptr<binary_iarchive> archive_;
    std::uint32_t saved_alignment_;
    std::uint8_t saved_keep_alignment_;
};

class save_session {
public:
    explicit save_session(std::ostream& out);
    ~save_session();
    save_session(const save_session&) = delete;
    save_session& operator=(const save_session&) = delete;

    binary_oarchive& archive() noexcept { return *archive_; }

private:
    std::unique_ptr<binary_oarchive> archive_;
};

}  // namespace persistence
