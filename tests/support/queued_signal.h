// Queues a signal as another process may (rt_sigqueueinfo, or
// rt_tgsigqueueinfo to one thread): with a code and a sender's process id
// of its own choosing, which the kernel passes on unchecked for every code
// below 0 but SI_TKILL. The codes it lets such a sender write. And a signal
// that the kernel sends for another process, with a code of its own.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace test_support {

struct signal_code {
    int code;
    std::string name;
};

inline std::vector<signal_code> codes_a_sender_may_write() {
    return {{SI_QUEUE, "SI_QUEUE"}, {SI_TIMER, "SI_TIMER"},     {SI_MESGQ, "SI_MESGQ"},
            {SI_ASYNCIO, "SI_ASYNCIO"}, {SI_SIGIO, "SI_SIGIO"}, {SI_ASYNCNL, "SI_ASYNCNL"}};
}

// Queues `signal` to `target` (to its thread `thread` where not 0) as sent
// by `claimed_sender` with `code`; the system call's result.
inline int queue_signal(pid_t target, int signal, int code, pid_t claimed_sender, pid_t thread = 0) {
    siginfo_t info{};
    info.si_signo = signal;
    info.si_code = code;
    info.si_pid = claimed_sender;
    info.si_uid = ::getuid();
    if (thread != 0) return static_cast<int>(::syscall(SYS_rt_tgsigqueueinfo, target, thread, signal, &info));
    return static_cast<int>(::syscall(SYS_rt_sigqueueinfo, target, signal, &info));
}

// Has the kernel send `signal` to `target` as a file's owner signal
// (F_SETOWN, F_SETSIG): a pipe that this process made, owned by `target`,
// becomes readable. The code is the kernel's own: POLL_IN, or SI_SIGIO
// where the signal has codes of its own. 0, or -1 with errno set.
inline int signal_as_file_owner(pid_t target, int signal) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
    const char byte = 1;
    const bool sent = ::fcntl(ends[0], F_SETOWN, target) == 0 && ::fcntl(ends[0], F_SETSIG, signal) == 0 &&
                      ::fcntl(ends[0], F_SETFL, O_ASYNC | O_NONBLOCK) == 0 && ::write(ends[1], &byte, 1) == 1;
    const int error = errno;
    ::close(ends[1]);
    ::close(ends[0]);
    errno = error;
    return sent ? 0 : -1;
}

}  // namespace test_support
