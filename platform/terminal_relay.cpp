#include "platform/terminal_relay.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "platform/handles.h"
#include "platform/terminal_output.h"
#include "platform/thread.h"

namespace platform {

terminal_relay_timing g_terminal_relay_timing;

namespace {

using clock = std::chrono::steady_clock;

constexpr unsigned char k_escape = 0x1b;
// What one read takes from a pipe or the terminal at a time.
constexpr std::size_t k_chunk = 16384;
// Curses' pipe holds a large drawing whole where the system allows it, so
// that curses seldom waits for the relay's thread to take the first part.
constexpr int k_pipe_size = 1 << 20;
// The relay's thread never waits on anything but its poll: it ends within
// one turn of its loop.
constexpr std::uint32_t k_stop_wait_ms = 2000;

void close_if_open(int& descriptor) {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

// How much of `keys` from `from` on is one whole escape sequence, or 0 while
// it is unfinished: ESC and one byte; ESC [ with parameter and intermediate
// bytes up to a final byte; ESC O and one byte.
std::size_t escape_sequence_length(const std::string& keys, std::size_t from) {
    const std::size_t left = keys.size() - from;
    if (left < 2) return 0;
    const auto second = static_cast<unsigned char>(keys[from + 1]);
    if (second == 'O') return left >= 3 ? 3 : 0;
    if (second != '[') return 2;
    for (std::size_t i = from + 2; i < keys.size(); ++i) {
        const auto byte = static_cast<unsigned char>(keys[i]);
        if (byte >= 0x40 && byte <= 0x7e) return i - from + 1;
        if (byte < 0x20 || byte > 0x3f) return i - from;  // not a sequence after all: what came before
    }
    return 0;
}

// How much of `keys` can go to curses now: all of it but an escape sequence
// at its end that is still unfinished.
std::size_t keys_ready(const std::string& keys) {
    std::size_t at = 0;
    while (at < keys.size()) {
        const std::size_t escape = keys.find(static_cast<char>(k_escape), at);
        if (escape == std::string::npos) return keys.size();
        const std::size_t length = escape_sequence_length(keys, escape);
        if (length == 0) return escape;
        at = escape + length;
    }
    return keys.size();
}

struct relay {
    std::mutex mutex;
    std::condition_variable sent_all;

    // Ends of the relay's own; the terminal's descriptions are its own too.
    int from_curses = -1;
    int to_curses = -1;
    int terminal_out = -1;
    int terminal_in = -1;
    int wake_read = -1;
    int wake_write = -1;
    handle thread = nullptr;
    bool stopping = false;

    termios shell_settings{};
    bool settings_noted = false;

    // What curses wrote since its last frame ended.
    std::string unfinished;
    // Bytes of it were dropped: the frame cannot go out.
    bool unfinished_cut = false;
    // Frames to send, the first under way with `sent` of its bytes taken.
    std::deque<std::string> frames;
    std::size_t sent = 0;
    std::size_t waiting_bytes = 0;
    // Since when the first frame has been the first: how far behind the
    // terminal is.
    clock::time_point first_since{};
    // Frames are skipped until a whole drawing comes.
    bool skipping = false;
    bool whole_asked = false;
    // The terminal takes nothing more (hung up, gone).
    bool terminal_gone = false;
    // Curses has let go of its end of the pipe.
    bool curses_gone = false;

    // The terminal's keys not yet passed to curses, and since when the
    // oldest has waited.
    std::string keys;
    clock::time_point keys_since{};
};

relay g_relay;
std::atomic<bool> g_running{false};

// A fork copies the relay as it stands, but not its thread: the mutex is
// held across the fork so that the child never finds it locked for good,
// and the child's relay sends what it can as each frame ends, with no
// thread to wait for when it stops.
void hold_for_fork() { g_relay.mutex.lock(); }
void let_go_after_fork() { g_relay.mutex.unlock(); }
void let_go_in_child() {
    g_relay.thread = nullptr;
    g_relay.mutex.unlock();
}
std::once_flag g_fork_handlers;
std::atomic<bool> g_whole_drawing_due{false};

// The frame curses is writing is dropped, what it holds given back, and
// the rest of it too as it comes: skipped, as while the terminal is behind.
void cut_unfinished(relay& r) {
    std::string().swap(r.unfinished);
    r.unfinished_cut = true;
    r.skipping = true;
}

// Takes what curses has written so far off its pipe. Under the mutex, so
// that the bytes of a frame end where end_terminal_frame sees them.
void take_from_curses(relay& r) {
    char buffer[k_chunk];
    for (;;) {
        const ssize_t n = ::read(r.from_curses, buffer, sizeof buffer);
        if (n > 0) {
            if (r.unfinished_cut) continue;
            // A drawing that never ends its frame (none does) would grow this
            // for good, and one the memory left cannot hold would end the
            // process: it is dropped, and the terminal drawn whole later.
            if (r.unfinished.size() > g_terminal_relay_timing.most_waiting) {
                cut_unfinished(r);
                continue;
            }
            try {
                r.unfinished.append(buffer, static_cast<std::size_t>(n));
            } catch (const std::bad_alloc&) {
                cut_unfinished(r);
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) r.curses_gone = true;
        return;
    }
}

void drop_waiting_frames(relay& r) {
    r.frames.clear();
    r.sent = 0;
    r.waiting_bytes = 0;
}

// Drops every frame but one the terminal has taken a part of: that one goes
// on, or the terminal would get half an escape sequence and then another's.
void keep_only_the_frame_under_way(relay& r) {
    if (r.frames.empty() || r.sent == 0) {
        drop_waiting_frames(r);
        return;
    }
    std::string first = std::move(r.frames.front());
    r.frames.clear();
    r.waiting_bytes = first.size() - r.sent;
    r.frames.push_back(std::move(first));
}

// Frames were skipped and all else is sent: the terminal is to be drawn
// whole as soon as it takes output.
bool waits_for_the_terminal(const relay& r) {
    return r.skipping && !r.whole_asked && r.frames.empty() && !r.terminal_gone;
}

bool terminal_takes_output(const relay& r) {
    pollfd terminal{r.terminal_out, POLLOUT, 0};
    return ::poll(&terminal, 1, 0) == 1 && (terminal.revents & POLLOUT) != 0;
}

// Writes what the terminal takes now of the frames, the first one first.
void send_to_terminal(relay& r) {
    while (!r.frames.empty()) {
        if (r.terminal_gone) {
            drop_waiting_frames(r);
            break;
        }
        const std::string& first = r.frames.front();
        const ssize_t n = ::write(r.terminal_out, first.data() + r.sent, first.size() - r.sent);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (n <= 0) {
            r.terminal_gone = true;
            continue;
        }
        r.sent += static_cast<std::size_t>(n);
        r.waiting_bytes -= static_cast<std::size_t>(n);
        if (r.sent == first.size()) {
            r.frames.pop_front();
            r.sent = 0;
            r.first_since = clock::now();
        }
    }
    // The whole drawing once the terminal takes output again: asked before,
    // it would wait behind a stall too, and be skipped in its turn.
    if (waits_for_the_terminal(r) && terminal_takes_output(r)) {
        r.whole_asked = true;
        g_whole_drawing_due = true;
    }
    r.sent_all.notify_all();
}

// Passes on the keys that are ready, or all of them once the oldest has
// waited long enough. A curses that does not read loses them.
void pass_keys_on(relay& r) {
    if (r.keys.empty()) return;
    std::size_t ready = keys_ready(r.keys);
    const auto waited = clock::now() - r.keys_since;
    if (ready < r.keys.size() && waited >= std::chrono::milliseconds(g_terminal_relay_timing.escape_wait_ms)) {
        ready = r.keys.size();
    }
    if (ready == 0) return;
    const ssize_t n = ::write(r.to_curses, r.keys.data(), ready);
    (void)n;  // a full pipe: keys nobody reads
    r.keys.erase(0, ready);
    r.keys_since = clock::now();
}

void read_keys(relay& r) {
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(r.terminal_in, buffer, sizeof buffer);
        if (n > 0) {
            if (r.keys.empty()) r.keys_since = clock::now();
            // A flood of keys that curses does not take keeps the newest;
            // keys with no memory to hold them are lost too.
            if (r.keys.size() > k_chunk) r.keys.clear();
            try {
                r.keys.append(buffer, static_cast<std::size_t>(n));
            } catch (const std::bad_alloc&) {
                r.keys.clear();
            }
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The end of the terminal's input, or its hang-up: no more keys.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) close_if_open(r.terminal_in);
        return;
    }
}

// How long the loop may sleep: until an unfinished escape sequence is due.
int poll_timeout(const relay& r) {
    if (r.keys.empty()) return -1;
    const auto due = r.keys_since + std::chrono::milliseconds(g_terminal_relay_timing.escape_wait_ms);
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::uint32_t relay_thread(void*) {
    // A curses that has let go of its keys' pipe makes a write to it fail,
    // not end the process, wherever SIGPIPE keeps its default.
    sigset_t broken_pipe;
    sigemptyset(&broken_pipe);
    sigaddset(&broken_pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);
    relay& r = g_relay;
    for (;;) {
        pollfd fds[4];
        nfds_t count = 0;
        int timeout = -1;
        {
            std::lock_guard<std::mutex> lock(r.mutex);
            if (r.stopping) return 0;
            // A descriptor of -1 is left out: a hung-up one would wake the
            // poll for good.
            fds[count++] = {r.wake_read, POLLIN, 0};
            fds[count++] = {r.curses_gone ? -1 : r.from_curses, POLLIN, 0};
            const bool sending = !r.frames.empty() && !r.terminal_gone;
            fds[count++] = {sending || waits_for_the_terminal(r) ? r.terminal_out : -1, POLLOUT, 0};
            fds[count++] = {r.terminal_in, POLLIN, 0};
            timeout = poll_timeout(r);
        }
        if (::poll(fds, count, timeout) < 0 && errno != EINTR) continue;
        if ((fds[0].revents & POLLIN) != 0) {
            char drained[64];
            while (::read(r.wake_read, drained, sizeof drained) > 0) {
            }
        }
        std::lock_guard<std::mutex> lock(r.mutex);
        if (r.stopping) return 0;
        take_from_curses(r);
        if ((fds[2].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) r.terminal_gone = true;
        send_to_terminal(r);
        if (r.terminal_in >= 0 && fds[3].revents != 0) read_keys(r);
        pass_keys_on(r);
    }
}

void wake(relay& r) {
    const char byte = 0;
    const ssize_t n = ::write(r.wake_write, &byte, 1);
    (void)n;  // a full wake pipe wakes all the same
}

// The frames after the one under way are skipped until a whole drawing
// comes, which is asked for once that one is through.
void begin_skipping(relay& r) {
    keep_only_the_frame_under_way(r);
    r.skipping = true;
    send_to_terminal(r);
    wake(r);
}

void close_all(relay& r) {
    close_if_open(r.from_curses);
    close_if_open(r.to_curses);
    close_if_open(r.terminal_out);
    close_if_open(r.terminal_in);
    close_if_open(r.wake_read);
    close_if_open(r.wake_write);
}

bool make_pipe(int ends[2], bool nonblocking_read, bool nonblocking_write) {
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    if (nonblocking_read) ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    if (nonblocking_write) ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    return true;
}

}  // namespace

bool start_terminal_relay(std::uint32_t stack_size, int& curses_output, int& curses_input) {
    std::call_once(g_fork_handlers, [] { pthread_atfork(hold_for_fork, let_go_after_fork, let_go_in_child); });
    relay& r = g_relay;
    std::lock_guard<std::mutex> lock(r.mutex);
    if (g_running.load()) {
        errno = EBUSY;
        return false;
    }
    int output[2] = {-1, -1};
    int input[2] = {-1, -1};
    int wakes[2] = {-1, -1};
    const auto fail = [&](int error) {
        for (int* ends : {output, input, wakes}) {
            close_if_open(ends[0]);
            close_if_open(ends[1]);
        }
        close_if_open(r.terminal_out);
        close_if_open(r.terminal_in);
        errno = error;
        return false;
    };
    // Curses writes blocking, as to a terminal: the relay's thread takes
    // every byte at once, so a drawing waits only for a turn of the thread.
    if (!make_pipe(output, true, false) || !make_pipe(input, false, true) || !make_pipe(wakes, true, true)) {
        return fail(errno);
    }
    ::fcntl(output[1], F_SETPIPE_SZ, k_pipe_size);
    r.terminal_out = open_terminal_twin(STDOUT_FILENO);
    if (r.terminal_out < 0) return fail(ENOTTY);
    r.terminal_in = open_terminal_twin(STDIN_FILENO);
    r.settings_noted = ::tcgetattr(r.terminal_out, &r.shell_settings) == 0;

    r.from_curses = output[0];
    r.to_curses = input[1];
    r.wake_read = wakes[0];
    r.wake_write = wakes[1];
    r.stopping = false;
    r.unfinished.clear();
    r.unfinished_cut = false;
    drop_waiting_frames(r);
    r.skipping = false;
    r.whole_asked = false;
    r.terminal_gone = false;
    r.curses_gone = false;
    r.keys.clear();
    g_whole_drawing_due = false;
    r.thread = create_thread(stack_size, relay_thread, nullptr, 0, nullptr);
    if (r.thread == nullptr) {
        r.from_curses = r.to_curses = r.wake_read = r.wake_write = -1;
        return fail(EAGAIN);
    }
    curses_output = output[1];
    curses_input = input[0];
    g_running = true;
    return true;
}

void stop_terminal_relay() {
    relay& r = g_relay;
    handle thread = nullptr;
    {
        std::lock_guard<std::mutex> lock(r.mutex);
        if (!g_running.load()) return;
        r.stopping = true;
        thread = r.thread;
        r.thread = nullptr;
        wake(r);
    }
    const bool ended = thread == nullptr || wait_for_single_object(thread, k_stop_wait_ms) == wait_result::object_0;
    if (thread != nullptr) close_handle(thread);
    std::lock_guard<std::mutex> lock(r.mutex);
    // A thread that has not ended keeps what it may still touch.
    if (ended) close_all(r);
    r.unfinished.clear();
    r.unfinished_cut = false;
    drop_waiting_frames(r);
    r.keys.clear();
    r.sent_all.notify_all();
    g_whole_drawing_due = false;
    g_running = false;
}

bool terminal_relay_running() { return g_running.load(); }

void end_terminal_frame(terminal_frame kind) {
    relay& r = g_relay;
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!g_running.load() || r.stopping) return;
    take_from_curses(r);
    std::string frame;
    frame.swap(r.unfinished);
    const bool cut = std::exchange(r.unfinished_cut, false);
    if (kind == terminal_frame::discarded) return;
    if (cut) {
        // A whole drawing cut short is no whole drawing: asked for again.
        r.whole_asked = false;
        wake(r);
        return;
    }
    if (frame.empty()) {
        // A whole drawing that drew nothing is asked for again.
        if (kind == terminal_frame::whole) r.whole_asked = false;
        return;
    }
    if (kind == terminal_frame::whole) {
        // Whatever waits behind the frame under way is older than this.
        keep_only_the_frame_under_way(r);
        r.skipping = false;
        r.whole_asked = false;
        g_whole_drawing_due = false;
    } else if (r.skipping) {
        return;
    } else if (!r.frames.empty()) {
        // What the terminal takes now goes first: frames that waited for a
        // turn of the relay's thread alone (a busy machine) never count
        // against the terminal.
        send_to_terminal(r);
    }
    if (kind == terminal_frame::drawing && !r.frames.empty()) {
        // A terminal that takes a frame slowly is as far behind as one that
        // takes nothing.
        const bool behind =
            clock::now() - r.first_since >= std::chrono::milliseconds(g_terminal_relay_timing.behind_ms);
        if (behind || r.waiting_bytes + frame.size() > g_terminal_relay_timing.most_waiting) {
            begin_skipping(r);
            return;
        }
    }
    if (r.frames.empty()) {
        r.first_since = clock::now();
        r.sent = 0;
    }
    const std::size_t size = frame.size();
    try {
        r.frames.push_back(std::move(frame));
    } catch (const std::bad_alloc&) {
        begin_skipping(r);
        return;
    }
    r.waiting_bytes += size;
    send_to_terminal(r);
    wake(r);
}

bool take_whole_drawing_due() { return g_whole_drawing_due.exchange(false); }

void ask_for_whole_drawing() {
    if (g_running.load()) g_whole_drawing_due = true;
}

bool drain_terminal_relay(std::uint32_t ms) {
    relay& r = g_relay;
    std::unique_lock<std::mutex> lock(r.mutex);
    if (!g_running.load()) return true;
    return r.sent_all.wait_for(lock, std::chrono::milliseconds(ms),
                               [&] { return r.frames.empty() || r.terminal_gone || r.stopping; }) &&
           r.frames.empty();
}

bool set_console_terminal_settings() {
    relay& r = g_relay;
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!g_running.load() || !r.settings_noted) return false;
    termios console = r.shell_settings;
    // Keys one at a time, unechoed, as typed; interrupt and quit keys stay.
    console.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
    console.c_lflag |= ISIG;
    console.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);
    console.c_cc[VMIN] = 1;
    console.c_cc[VTIME] = 0;
    // Curses places the cursor itself and expands no tabs.
    console.c_oflag &= ~static_cast<tcflag_t>(ONLCR | TABDLY);
    // At once: draining first would wait for a terminal that takes nothing.
    return ::tcsetattr(r.terminal_out, TCSANOW, &console) == 0;
}

bool restore_terminal_settings() {
    relay& r = g_relay;
    std::lock_guard<std::mutex> lock(r.mutex);
    if (!g_running.load() || !r.settings_noted) return false;
    return ::tcsetattr(r.terminal_out, TCSANOW, &r.shell_settings) == 0;
}

void drop_unread_terminal_output() {
    relay& r = g_relay;
    std::lock_guard<std::mutex> lock(r.mutex);
    if (g_running.load() && r.terminal_out >= 0) ::tcflush(r.terminal_out, TCOFLUSH);
}

}  // namespace platform
