/*
 * Keeps one error code per thread and turns codes into text. The setters overwrite a thread-local
 * value, either with a ready code or with one translated from errno. An errno without a
 * counterpart is kept whole under a marker bit, which error_text strips again to ask the C library
 * for the wording.
 */
#include "platform/errors.h"

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

thread_local std::uint32_t t_last_error = err::success;

struct code_text {
    std::uint32_t code;
    const char* text;
};

constexpr code_text k_texts[] = {
    {err::success, "The operation completed successfully."},
    {err::file_not_found, "The system cannot find the file specified."},
    {err::access_denied, "Access is denied."},
    {err::invalid_handle, "The handle is invalid."},
    {err::not_enough_memory, "Not enough memory resources are available to process this command."},
    {err::not_supported, "The request is not supported."},
    {err::invalid_parameter, "The parameter is incorrect."},
    {err::too_many_semaphores, "Cannot create another semaphore."},
    {err::already_exists, "The object already exists."},
    {err::not_owner, "Attempt to release a lock not owned by the caller."},
    {err::too_many_posts, "Too many posts were made to a semaphore."},
};

}  // namespace

std::uint32_t last_error() noexcept { return t_last_error; }

void set_last_error(std::uint32_t code) noexcept { t_last_error = code; }

void set_last_error_from_errno(int e) noexcept {
    switch (e) {
    case 0: t_last_error = err::success; break;
    case ENOENT: t_last_error = err::file_not_found; break;
    case EACCES:
    case EPERM: t_last_error = err::access_denied; break;
    case EBADF: t_last_error = err::invalid_handle; break;
    // EAGAIN shares the memory code here, whereas wsa_code_from_errno gives EWOULDBLOCK, the same
    // number on Linux, a code of its own.
    case ENOMEM:
    case EAGAIN: t_last_error = err::not_enough_memory; break;
    case ENOSYS:
    case ENOTSUP: t_last_error = err::not_supported; break;
    case EINVAL: t_last_error = err::invalid_parameter; break;
    case EEXIST: t_last_error = err::already_exists; break;
    // ENOSPC, 28 on Linux, becomes 0x2000001C, so the original number can be recovered.
    default: t_last_error = err::errno_bit | static_cast<std::uint32_t>(e); break;
    }
}

std::string error_text(std::uint32_t code) {
    for (const code_text& entry : k_texts) {
        if (entry.code == code) return entry.text;
    }
    // 0x2000001C has the bit set, so 28 goes to strerror_r; 10054 has it clear and ends as
    // "unknown error 10054".
    if ((code & err::errno_bit) != 0) {
        char buffer[256];
        // GNU strerror_r returns the text, which may or may not be the buffer.
        return strerror_r(static_cast<int>(code & ~err::errno_bit), buffer, sizeof buffer);
    }
    return "unknown error " + std::to_string(code);
}

}  // namespace platform
