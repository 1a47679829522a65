#include "platform/console_control.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>

#include <gtest/gtest.h>

#include "platform/sanitizers.h"
#include "tests/support/queued_signal.h"

namespace {

// The signals of a broken process.
constexpr int k_fault_signals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};

// What a child that takes the fault signals as the program does comes to
// after `act`: it waits up to 10 s for SIGTERM, blocked as the program's
// shutdown event is, and exits 0 once it has it, 3 without. `act` runs in
// the child once it is ready (`ready` written to the parent), or, with
// `in_child`, in the child itself.
int child_status(const std::function<void(pid_t)>& act, bool in_child) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        sigset_t shutdown;
        sigemptyset(&shutdown);
        sigaddset(&shutdown, SIGTERM);
        sigprocmask(SIG_BLOCK, &shutdown, nullptr);
        // A fault of its own leaves no core behind.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        platform::end_on_sent_fault_signals();
        if (in_child) act(getpid());
        const char byte = 1;
        if (write(ready[1], &byte, 1) != 1) _exit(4);
        const timespec wait{10, 0};
        int taken = -1;
        // A handler that ran meanwhile interrupts the wait.
        do {
            taken = sigtimedwait(&shutdown, nullptr, &wait);
        } while (taken < 0 && errno == EINTR);
        _exit(taken == SIGTERM ? 0 : 3);
    }
    close(ready[1]);
    char byte = 0;
    const bool child_ready = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    if (child_ready && !in_child) act(child);
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return status;
}

// ThreadSanitizer's runtime (clang 14's) may fail a check of its own when a
// signal from outside reaches the forked child at the wrong moment
// ("CHECK failed: tsan_interceptors_posix.cpp ... thr->slot", seen once in
// many runs), and the child has no thread for it to watch: the other builds
// run the tests of signals from outside.
constexpr const char* k_outside_signals_under_tsan =
    "ThreadSanitizer's runtime may fail its own check on a signal from outside a forked child";

// Sent by another process, each asks for the end: the shutdown event's
// signal, which the program waits for.
TEST(ConsoleControl, AFaultSignalSentByAnotherProcessEndsItAsSigterm) {
    if (KV_THREAD_SANITIZER) GTEST_SKIP() << k_outside_signals_under_tsan;
    for (const int signal : k_fault_signals) {
        SCOPED_TRACE(strsignal(signal));
        const int status = child_status([&](pid_t child) { kill(child, signal); }, false);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// A queued signal names its sender as the sender likes: one that names the
// program itself, or its main thread, is still another's, and only asks for
// the end, whatever the code.
TEST(ConsoleControl, AFaultSignalQueuedInTheProcesssOwnNameEndsItAsSigterm) {
    if (KV_THREAD_SANITIZER) GTEST_SKIP() << k_outside_signals_under_tsan;
    for (const int signal : k_fault_signals) {
        for (const test_support::signal_code& code : test_support::codes_a_sender_may_write()) {
            for (const bool to_the_thread : {false, true}) {
                SCOPED_TRACE(std::string(strsignal(signal)) + ", " + code.name + (to_the_thread ? ", to its thread" : ""));
                int queued = -1;
                const int status = child_status(
                    [&](pid_t child) {
                        queued = test_support::queue_signal(child, signal, code.code, child, to_the_thread ? child : 0);
                    },
                    false);
                ASSERT_EQ(queued, 0) << strerror(errno);
                ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
                EXPECT_EQ(WEXITSTATUS(status), 0);
            }
        }
    }
}

// The kernel sends a file's owner the signal the file's F_SETSIG names, for
// any process that may signal it, with a code of the kernel's own: SI_SIGIO
// for a signal that has codes of its own, POLL_IN for SIGABRT, which has
// none. Neither is a fault of the process's.
TEST(ConsoleControl, AFaultSignalSentAsAFilesOwnerSignalEndsItAsSigterm) {
    if (KV_THREAD_SANITIZER) GTEST_SKIP() << k_outside_signals_under_tsan;
    for (const int signal : k_fault_signals) {
        SCOPED_TRACE(strsignal(signal));
        int sent = -1;
        const int status = child_status([&](pid_t child) { sent = test_support::signal_as_file_owner(child, signal); },
                                        false);
        ASSERT_EQ(sent, 0) << strerror(errno);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// The process's own faults, and what it raises itself, keep the action they
// had: the default, which ends it by the signal (a sanitizer's own, where it
// has one, ends it another way); never the shutdown, never going on.
TEST(ConsoleControl, TheProcesssOwnFaultKeepsItsAction) {
    struct own_fault {
        const char* name;
        int signal;
        std::function<void()> make;
    };
    const own_fault faults[] = {
        {"a bad address", SIGSEGV,
         [] {
             // A page the process may not touch: a sanitizer's own handler
             // (where it has one) takes the fault, as it would any other.
             void* const page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
             if (page == MAP_FAILED) _exit(5);
             *static_cast<volatile int*>(page) = 1;
         }},
        {"a division by zero", SIGFPE,
         [] {
             // Both read at run time: 1 / x needs no division.
             volatile int one = 1;
             volatile int zero = 0;
             volatile int quotient = one / zero;
             (void)quotient;
         }},
        {"an illegal instruction", SIGILL, [] { __builtin_trap(); }},
        {"abort", SIGABRT, [] { std::abort(); }},
        // Raised, nothing raises it again once a handler returns.
        {"a raised trap", SIGTRAP, [] { raise(SIGTRAP); }},
        {"a raised bad system call", SIGSYS, [] { raise(SIGSYS); }},
        {"a trap sent to itself", SIGTRAP, [] { kill(getpid(), SIGTRAP); }},
    };
    for (const own_fault& fault : faults) {
        SCOPED_TRACE(fault.name);
        const int status = child_status([&](pid_t) { fault.make(); }, true);
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "taken for the shutdown";
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "went on after its fault";
#if !defined(KV_SANITIZE) && !KV_THREAD_SANITIZER
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), fault.signal);
#endif
    }
}

}  // namespace
