// The terminal relay between curses' pipes and a pseudo terminal that stands
// in for the process's terminal: frames reach a terminal that keeps up whole
// and in order; one that takes nothing, or stops being read, holds no writer
// and no way out, and gets a whole drawing once it takes output again; one
// read slowly shows the current state soon after it falls behind, not every
// frame that waited; keys reach curses one escape sequence at a time.
#include "platform/terminal_relay.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sanitizers.h"
#include "platform/terminal_output.h"
#include "tests/support/address_space.h"
#include "tests/support/eventually.h"

namespace {

using namespace std::chrono_literals;

// A pseudo terminal as the process's standard input and output while it
// lives, its far end read by a thread of the test's that can stop reading,
// and the relay started on it.
class relayed_terminal {
public:
    relayed_terminal() {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::abort();
        std::cout.flush();
        saved_in = dup(STDIN_FILENO);
        saved_out = dup(STDOUT_FILENO);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        reader = std::thread([this] { read_far_end(); });
        started = platform::start_terminal_relay(1 << 20, curses_output, curses_input);
    }
    ~relayed_terminal() {
        platform::stop_terminal_relay();
        close(curses_output);
        close(curses_input);
        tcflow(slave, TCOON);
        dup2(saved_in, STDIN_FILENO);
        dup2(saved_out, STDOUT_FILENO);
        close(saved_in);
        close(saved_out);
        {
            std::lock_guard lock(mutex);
            ending = true;
        }
        changed.notify_all();
        reader.join();
        close(slave);
        close(master);
    }

    // A frame as curses would write it.
    void draw(const std::string& bytes, platform::terminal_frame kind = platform::terminal_frame::drawing) const {
        if (write(curses_output, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
        platform::end_terminal_frame(kind);
    }

    std::string received() const {
        std::lock_guard lock(mutex);
        return output;
    }
    std::size_t received_size() const {
        std::lock_guard lock(mutex);
        return output.size();
    }
    bool wait_for(const std::string& text, std::chrono::milliseconds within = 10s) const {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, within, [&] { return output.find(text) != std::string::npos; });
    }

    void stop_reading() {
        std::unique_lock lock(mutex);
        reading = false;
        changed.wait(lock, [&] { return parked; });
    }
    void read_again() {
        {
            std::lock_guard lock(mutex);
            reading = true;
            pace = 0;
        }
        changed.notify_all();
    }
    // A slow line: the far end takes `bytes_per_second` at most, in small
    // pieces, as a remote link would.
    void read_at(std::size_t bytes_per_second) {
        {
            std::lock_guard lock(mutex);
            reading = true;
            pace = bytes_per_second;
            paced_since = std::chrono::steady_clock::now();
            paced_bytes = 0;
        }
        changed.notify_all();
    }
    // The far end's buffer filled from the test's own side of the terminal,
    // `piece` bytes a write, until a moment later it still takes nothing;
    // how much it took.
    std::size_t fill(std::size_t piece = 4096) const {
        const int flags = fcntl(slave, F_GETFL);
        fcntl(slave, F_SETFL, flags | O_NONBLOCK);
        const std::string filler(piece, '\0');
        std::size_t filled = 0;
        for (bool took = true; took;) {
            took = false;
            for (ssize_t n = 0; (n = write(slave, filler.data(), filler.size())) > 0;) {
                filled += static_cast<std::size_t>(n);
                took = true;
            }
            std::this_thread::sleep_for(100ms);
        }
        fcntl(slave, F_SETFL, flags);
        return filled;
    }
    void stop_output() const { tcflow(slave, TCOOFF); }
    void restart_output() const { tcflow(slave, TCOON); }
    void type(const std::string& keys) const {
        if (write(master, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size())) std::abort();
    }

    // What curses would read of the keys within `within`.
    std::string keys_read(std::chrono::milliseconds within) const {
        std::string keys;
        const auto end = std::chrono::steady_clock::now() + within;
        for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
            pollfd in{curses_input, POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count();
            if (poll(&in, 1, static_cast<int>(left)) != 1) break;
            char buffer[256];
            const ssize_t n = read(curses_input, buffer, sizeof buffer);
            if (n <= 0) break;
            keys.append(buffer, static_cast<std::size_t>(n));
            pieces.push_back(std::string(buffer, static_cast<std::size_t>(n)));
        }
        return keys;
    }

    bool started = false;
    int slave = -1;
    mutable std::vector<std::string> pieces;

private:
    void read_far_end() {
        char buffer[4096];
        for (;;) {
            {
                std::unique_lock lock(mutex);
                parked = !reading;
                changed.notify_all();
                changed.wait(lock, [&] { return reading || ending; });
                parked = false;
                if (ending) return;
            }
            std::size_t most = sizeof buffer;
            {
                std::lock_guard lock(mutex);
                if (pace > 0) {
                    // What the line has carried by now, less what it took:
                    // a reader that was late takes it in small pieces.
                    const auto since = std::chrono::steady_clock::now() - paced_since;
                    const auto due = static_cast<std::size_t>(
                        std::chrono::duration<double>(since).count() * static_cast<double>(pace));
                    most = std::min({most, due - std::min(due, paced_bytes), pace / 50 + 1});
                }
            }
            if (most == 0) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            pollfd far{master, POLLIN, 0};
            if (poll(&far, 1, 20) != 1) continue;
            const ssize_t n = read(master, buffer, most);
            if (n <= 0) continue;
            std::lock_guard lock(mutex);
            output.append(buffer, static_cast<std::size_t>(n));
            paced_bytes += static_cast<std::size_t>(n);
            changed.notify_all();
        }
    }

    int master = -1;
    int saved_in = -1;
    int saved_out = -1;
    int curses_output = -1;
    int curses_input = -1;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::string output;
    bool reading = true;
    std::size_t pace = 0;  // bytes a second; 0: all there is
    std::chrono::steady_clock::time_point paced_since{};
    std::size_t paced_bytes = 0;
    bool parked = false;
    bool ending = false;
    std::thread reader;
};

using test_support::ends_within;
using test_support::eventually;

struct timing_for_tests {
    timing_for_tests() { platform::g_terminal_relay_timing.behind_ms = 50; }
    ~timing_for_tests() { platform::g_terminal_relay_timing = platform::terminal_relay_timing{}; }
};

TEST(TerminalRelay, FramesReachATerminalThatKeepsUpWholeAndInOrder) {
    relayed_terminal terminal;
    ASSERT_TRUE(terminal.started);
    std::string expected;
    for (int i = 0; i < 200; ++i) {
        const std::string frame = "<frame " + std::to_string(i) + ">";
        terminal.draw(frame);
        expected += frame;
    }
    ASSERT_TRUE(terminal.wait_for("<frame 199>"));
    EXPECT_EQ(terminal.received(), expected);
    EXPECT_FALSE(platform::take_whole_drawing_due());
    EXPECT_TRUE(platform::drain_terminal_relay(1000));
}

// Each frame reaches the terminal whole or not at all, the first skipped
// one and those after it never; once the terminal takes output again the
// relay asks for a whole drawing, which comes next.
TEST(TerminalRelay, ATerminalThatTakesNothingHoldsNoDrawingAndGetsAWholeOneAfter) {
    const timing_for_tests timing;
    struct stall {
        const char* name;
        std::function<void(relayed_terminal&)> make;
        std::function<void(relayed_terminal&)> end;
    };
    const stall stalls[] = {
        {"output stopped", [](relayed_terminal& t) { t.stop_output(); }, [](relayed_terminal& t) { t.restart_output(); }},
        {"its reader stopped, the terminal full",
         [](relayed_terminal& t) {
             t.stop_reading();
             t.fill();
         },
         [](relayed_terminal& t) { t.read_again(); }},
    };
    for (const stall& s : stalls) {
        SCOPED_TRACE(s.name);
        relayed_terminal terminal;
        ASSERT_TRUE(terminal.started);
        terminal.draw("<before>");
        ASSERT_TRUE(terminal.wait_for("<before>"));
        // The test's own reports go to the terminal too: none is made
        // until it takes output again.
        s.make(terminal);
        const std::string big(100000, 'x');
        // A drawing never waits on the terminal: all of them end.
        const bool drawn = ends_within([&] {
            for (int i = 0; i < 100; ++i) {
                terminal.draw("<" + std::to_string(i) + big + std::to_string(i) + ">");
                std::this_thread::sleep_for(2ms);
            }
        }, 20s);
        std::this_thread::sleep_for(100ms);
        const bool due_while_stalled = platform::take_whole_drawing_due();
        s.end(terminal);
        ASSERT_TRUE(drawn);
        EXPECT_FALSE(due_while_stalled);

        bool due = false;
        for (int i = 0; i < 500 && !due; ++i) {
            due = platform::take_whole_drawing_due();
            if (!due) std::this_thread::sleep_for(10ms);
        }
        ASSERT_TRUE(due);
        terminal.draw("<whole>", platform::terminal_frame::whole);
        ASSERT_TRUE(terminal.wait_for("<whole>"));
        ASSERT_TRUE(platform::drain_terminal_relay(5000));

        std::string seen = terminal.received();
        const std::size_t whole = seen.find("<whole>");
        seen.erase(whole);
        seen.erase(0, seen.find("<before>") + 8);
        // The filler of the test's own, then the frames the terminal took.
        seen.erase(0, seen.find_first_not_of('\0'));
        int frames_taken = 0;
        while (!seen.empty()) {
            const std::string number = std::to_string(frames_taken);
            const std::string frame = "<" + number + big + number + ">";
            ASSERT_EQ(seen.compare(0, frame.size(), frame), 0) << "frame " << frames_taken << " not whole or not next";
            seen.erase(0, frame.size());
            ++frames_taken;
        }
        EXPECT_LT(frames_taken, 100) << "nothing was skipped";
    }
}

// A terminal on a slow line (a remote link taking a few KiB a second) that
// the drawings outrun. Once the relay falls behind, the frames that wait for
// the terminal are dropped with those after them: from then on the line
// carries no more than what the terminal itself holds, the rest of the
// frame under way and the whole drawing before the current state shows,
// however much waited. What the terminal holds is measured with the test's
// own writes. The relay is made to fall behind by what waits, which the test
// can count, with room for four times what the line may carry before the
// current state: a backlog kept would show plainly.
TEST(TerminalRelay, ASlowTerminalThatFallsBehindShowsTheCurrentStateNotTheBacklog) {
    constexpr std::size_t frame_size = 2048;
    constexpr std::size_t line_rate = 8192;  // bytes a second
    const std::string current = "<the current state>";
    const timing_for_tests timing;
    std::optional<relayed_terminal> terminal(std::in_place);
    // The test's reports go to the terminal while it lives: checked after.
    bool measured = terminal->started;
    std::size_t holds = 0;
    std::size_t budget = 0;
    bool asked = false;
    std::size_t from = 0;
    std::size_t shown_after = std::string::npos;
    // What the terminal holds for its reader, written in small pieces or in
    // frames, whichever it holds more of.
    for (const std::size_t piece : {std::size_t{1}, frame_size}) {
        if (!measured) break;
        const std::size_t before = terminal->received_size();
        terminal->stop_reading();
        const std::size_t filled = terminal->fill(piece);
        holds = std::max(holds, filled);
        terminal->read_again();
        measured = eventually([&] { return terminal->received_size() >= before + filled; });
    }
    measured = measured && holds > 0;
    if (measured) {
        // A piece the reader has taken but not yet counted comes on top.
        budget = holds + frame_size + current.size() + (line_rate / 50 + 1);
        const std::size_t most_waiting = 4 * budget;
        platform::g_terminal_relay_timing.most_waiting = most_waiting;
        platform::g_terminal_relay_timing.behind_ms = 3600 * 1000;
        terminal->read_at(line_rate);
        // Behind for sure once more was drawn than the line carried, the
        // terminal holds and may wait (twice what it holds, for a terminal
        // that takes more from the relay than from the test).
        std::size_t drawn = 0;
        for (int i = 0; drawn <= terminal->received_size() + 2 * holds + most_waiting + frame_size; ++i) {
            std::string frame = "<" + std::to_string(i) + ">";
            frame.resize(frame_size, '.');
            terminal->draw(frame);
            drawn += frame.size();
        }
        from = terminal->received_size();
        terminal->draw(current);
        // The whole drawing as soon as the relay asks for it; the line is
        // watched meanwhile, up to the budget past where it stood, or for
        // ten times as long as the line takes to carry that.
        const auto give_up = std::chrono::steady_clock::now() + 10 * std::chrono::seconds(budget / line_rate + 1);
        while (std::chrono::steady_clock::now() < give_up) {
            if (!asked && platform::take_whole_drawing_due()) {
                terminal->draw(current, platform::terminal_frame::whole);
                asked = true;
            }
            const std::string seen = terminal->received();
            if (const std::size_t at = seen.find(current, from); at != std::string::npos) {
                shown_after = at + current.size() - from;
                break;
            }
            if (seen.size() > from + budget) break;
            std::this_thread::sleep_for(1ms);
        }
    }
    const std::size_t went_by = terminal->received_size() - from;
    terminal.reset();

    ASSERT_TRUE(measured) << "no relay, or the terminal's share could not be measured";
    EXPECT_TRUE(asked) << "no whole drawing asked for";
    EXPECT_LE(shown_after, budget) << "the current state did not show within " << budget << " bytes of the line ("
                                   << holds << " the terminal holds); " << went_by << " went by";
}

// The settings come back at once and the wait for the terminal has its
// bound, whatever the terminal takes.
TEST(TerminalRelay, ASettingAndAWaitForTheTerminalEachHaveABound) {
    relayed_terminal terminal;
    ASSERT_TRUE(terminal.started);
    termios before{};
    tcgetattr(terminal.slave, &before);
    terminal.draw("<before>");
    ASSERT_TRUE(terminal.wait_for("<before>"));
    terminal.stop_output();
    terminal.draw(std::string(100000, 'y'));
    bool drained = true;
    bool set = false;
    bool restored = false;
    const bool ended = ends_within([&] {
        set = platform::set_console_terminal_settings();
        drained = platform::drain_terminal_relay(200);
        restored = platform::restore_terminal_settings();
    }, 20s);
    terminal.restart_output();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(set);
    EXPECT_FALSE(drained);
    EXPECT_TRUE(restored);
    termios after{};
    tcgetattr(terminal.slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
}

TEST(TerminalRelay, KeysReachCursesOneEscapeSequenceAtATime) {
    struct Case {
        const char* name;
        std::string first, rest;
    };
    const Case cases[] = {
        {"a plain key", "x", ""},
        {"a cursor key", "\x1b[", "A"},
        {"a cursor key with parameters", "\x1b[1;5", "A"},
        {"a function key", "\x1bO", "P"},
        {"escape and a key (Alt-q)", "\x1b", "q"},
    };
    relayed_terminal terminal;
    ASSERT_TRUE(terminal.started);
    ASSERT_TRUE(platform::set_console_terminal_settings());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        terminal.pieces.clear();
        terminal.type(c.first);
        std::this_thread::sleep_for(30ms);
        terminal.type(c.rest);
        EXPECT_EQ(terminal.keys_read(300ms), c.first + c.rest);
        // In one piece: curses never waits for the rest of a sequence.
        EXPECT_EQ(terminal.pieces.size(), 1u);
    }
    // An escape sequence that never ends goes to curses as it is.
    terminal.pieces.clear();
    terminal.type("\x1b[1;");
    EXPECT_EQ(terminal.keys_read(1s), "\x1b[1;");
    platform::restore_terminal_settings();
}

// A drawing the relay has no memory to hold is skipped, as one that comes
// while the terminal is behind: nothing of it reaches the terminal, the
// process lives on, and a whole drawing is asked for and sent next.
TEST(TerminalRelayDeathTest, ADrawingThatCannotBeHeldIsSkippedAndDrawnWholeAfter) {
#if defined(KV_SANITIZE) || KV_THREAD_SANITIZER
    GTEST_SKIP() << "a sanitizer's own allocator ends the process where an address-space limit leaves it no room";
#else
    const auto child = [] {
        relayed_terminal terminal;
        if (!terminal.started) std::_Exit(10);
        terminal.draw("<before>");
        if (!terminal.wait_for("<before>")) std::_Exit(11);
        // Made before the limit: the relay would need as much again.
        const std::string big(3 << 20, 'x');
        const rlim_t used = test_support::address_space_now();
        const rlimit limit{used + (1 << 20), used + (1 << 20)};
        if (used == 0 || setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(12);
        terminal.draw(big);
        bool due = false;
        for (int i = 0; i < 500 && !due; ++i) {
            due = platform::take_whole_drawing_due();
            if (!due) std::this_thread::sleep_for(10ms);
        }
        if (!due) std::_Exit(13);
        terminal.draw("<whole>", platform::terminal_frame::whole);
        if (!terminal.wait_for("<whole>")) std::_Exit(14);
        std::_Exit(terminal.received() == "<before><whole>" ? 0 : 15);
    };
    EXPECT_EXIT(child(), testing::ExitedWithCode(0), "")
        << "13: no whole drawing asked for, 14: the whole one did not arrive, 15: part of the skipped one did";
#endif
}

// A terminal that the process may not open by its name (another user's,
// as after su; one whose permissions were taken away) is reached all the
// same where it is the controlling terminal, through /dev/tty, which opens
// whatever the terminal's own permissions: the relay starts, and what it
// sends arrives. One that is not the controlling terminal has no such way,
// and the controlling terminal never stands in for it.
TEST(TerminalOutputDeathTest, ATerminalThatCannotBeOpenedByNameIsReachedAsTheControllingTerminal) {
    for (const bool controlling : {true, false}) {
        SCOPED_TRACE(controlling ? "the controlling terminal" : "another terminal");
        const auto child = [controlling] {
            int master = -1;
            int slave = -1;
            int other_master = -1;
            int other = -1;
            if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) std::_Exit(10);
            if (openpty(&other_master, &other, nullptr, nullptr, nullptr) != 0) std::_Exit(10);
            if (setsid() < 0 || ioctl(controlling ? slave : other, TIOCSCTTY, 0) != 0) std::_Exit(11);
            dup2(slave, STDIN_FILENO);
            dup2(slave, STDOUT_FILENO);
            // Not even its owner may open it now; root may, and leaves.
            if (fchmod(slave, 0) != 0) std::_Exit(12);
            if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)) {
                std::_Exit(13);
            }
            const int twin = platform::open_terminal_twin(STDOUT_FILENO);
            if (!controlling) std::_Exit(twin < 0 ? 0 : 14);
            if (twin < 0) std::_Exit(15);
            if ((fcntl(twin, F_GETFL) & O_NONBLOCK) == 0) std::_Exit(16);
            close(twin);
            int curses_output = -1;
            int curses_input = -1;
            if (!platform::start_terminal_relay(1 << 20, curses_output, curses_input)) std::_Exit(17);
            const std::string frame = "<through the controlling terminal>";
            if (write(curses_output, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) std::_Exit(18);
            platform::end_terminal_frame();
            std::string seen;
            char buffer[256];
            for (int i = 0; i < 100 && seen.find(frame) == std::string::npos; ++i) {
                pollfd far{master, POLLIN, 0};
                if (poll(&far, 1, 50) != 1) continue;
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n > 0) seen.append(buffer, static_cast<std::size_t>(n));
            }
            platform::stop_terminal_relay();
            std::_Exit(seen.find(frame) != std::string::npos ? 0 : 19);
        };
        EXPECT_EXIT(child(), testing::ExitedWithCode(0), "")
            << "14: another terminal's twin, 15: none, 16: a blocking one, 17: no relay, 19: the frame did not arrive";
    }
}

}  // namespace
