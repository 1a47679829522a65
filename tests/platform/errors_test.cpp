/*
 * Checks the last-error code that the platform layer keeps for each thread, the mapping from errno
 * values into it, and the text made from a code.
 */
#include "platform/errors.h"

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

namespace {

TEST(LastError, IsPerThread) {
    platform::set_last_error(platform::err::too_many_posts);
    std::uint32_t seen_elsewhere = 1;
    // The new thread has set nothing, so it reads success although this thread holds a code; the
    // join completes its write before the comparison.
    std::thread([&] { seen_elsewhere = platform::last_error(); }).join();
    EXPECT_EQ(seen_elsewhere, platform::err::success);
    EXPECT_EQ(platform::last_error(), platform::err::too_many_posts);
}

TEST(LastError, ErrnoValuesMapToCodes) {
    struct Case {
        int errno_value;
        std::uint32_t code;
    };
    // EIO has no code of its own here: its number is kept, with errno_bit set beside it.
    const Case cases[] = {
        {ENOENT, platform::err::file_not_found},
        {EACCES, platform::err::access_denied},
        {EAGAIN, platform::err::not_enough_memory},
        {EINVAL, platform::err::invalid_parameter},
        {EIO, platform::err::errno_bit | EIO},
    };
    for (const Case& c : cases) {
        platform::set_last_error_from_errno(c.errno_value);
        EXPECT_EQ(platform::last_error(), c.code) << "errno " << c.errno_value;
    }
}

TEST(ErrorText, OwnTextsStrerrorAndUnknown) {
    EXPECT_EQ(platform::error_text(platform::err::too_many_posts), "Too many posts were made to a semaphore.");
    // The words of every out-of-memory report on the console and in "server.log".
    EXPECT_EQ(platform::error_text(platform::err::not_enough_memory),
              "Not enough memory resources are available to process this command.");
    // With errno_bit set, the text is the system's own for the errno value.
    EXPECT_EQ(platform::error_text(platform::err::errno_bit | EIO), "Input/output error");
    EXPECT_EQ(platform::error_text(123456), "unknown error 123456");
}

}  // namespace
