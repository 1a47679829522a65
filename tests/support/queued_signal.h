// Queues a signal as another process may (rt_sigqueueinfo, or
// rt_tgsigqueueinfo to one thread): with a code and a sender's process id
// of its own choosing, which the kernel passes on unchecked for every code
// below 0 but SI_TKILL. The codes it lets such a sender write.
#pragma once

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

}  // namespace test_support
