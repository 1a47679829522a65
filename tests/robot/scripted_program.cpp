/*
 * Plays the program's end of one conversation with the robot over a loopback socket, so that tests
 * can steer it and see what came. The constructor opens the port and starts a thread running
 * serve(), which takes a connection and passes step commands to serve_step(). That asks the robot
 * for data through ask(), lets read_buttons() and acts() judge the buttons, and lets
 * at_work_after() choose between a display step and a working one. Records and flags that the
 * test's thread shares are guarded by one mutex, and a condition variable wakes its waits; mode,
 * button readings and display count belong to the serving thread once it runs.
 */
#include "tests/robot/scripted_program.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "robot/message_types.h"
#include "robot/scene.h"
#include "robot/words.h"

namespace test_support {
namespace {

namespace msg = robot::msg;

std::string path_of(const char* name) { return std::string(robot::scene_prefix) + name; }

}  // namespace

// The returned length doubles as the verdict: 0 means that neither parse succeeded, and the family
// in `out` then stays unset. inet_pton looks up no names, so "localhost" gives 0.
socklen_t numeric_address(const std::string& text, std::uint16_t port, sockaddr_storage& out) {
    out = {};
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    if (::inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        return sizeof *v4;
    }
    if (::inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        return sizeof *v6;
    }
    return 0;
}

// Any family other than AF_INET6 is read as IPv4, so the address must already have been filled in.
std::uint16_t port_of(const sockaddr_storage& address) {
    return ntohs(address.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(address).sin6_port
                                               : reinterpret_cast<const sockaddr_in&>(address).sin_port);
}

// The parameter `how` hides the member and is moved from first, so the later initialisers and the
// body read this->how. That works because `how` is declared before the members built from it.
scripted_program::scripted_program(script how)
    : how(std::move(how)),
      readings(this->how.earlier_readings),
      learning(!this->how.predicting),
      display_steps_left(this->how.display_at_start),
      first_number(this->how.first_step_number) {
    sockaddr_storage address{};
    // Port 0 lets the system choose a free port; getsockname below writes the chosen one back into
    // `address`.
    socklen_t length = numeric_address(this->how.address, 0, address);
    listener = length == 0 ? -1 : ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto* any = reinterpret_cast<sockaddr*>(&address);
    const bool late = this->how.answers_after.count() > 0;
    // The tests short-circuit in the order the calls need: a bad address leaves listener at -1 and
    // reaches the throw without binding. With a late answer the backlog is 0, which on Linux
    // leaves room for one waiting connection, the filler's.
    if (listener < 0 || ::bind(listener, any, length) != 0 || ::listen(listener, late ? 0 : 1) != 0 ||
        ::getsockname(listener, any, &length) != 0) {
        throw std::runtime_error("no port to listen on at " + this->how.address);
    }
    // The filler must take the queue's one place before the constructor returns, since the test
    // learns the port after that and a robot could otherwise get in first.
    if (late) {
        filler = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (filler < 0 || ::connect(filler, any, length) != 0) throw std::runtime_error("no connection to fill the queue");
    }
    listening_port = port_of(address);
    // Started last, when the sockets and the port are set, because serve() reads them without the
    // lock.
    server = std::thread([this] { serve(); });
}

// Shutting the listener down wakes a thread still waiting for a robot, whose accept then fails. A
// conversation under way is not cut: join waits until serve() leaves it.
scripted_program::~scripted_program() {
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    ::shutdown(listener, SHUT_RDWR);
    // Joined before the listener is closed, so the thread cannot use a descriptor number that has
    // been given to something else.
    server.join();
    ::close(listener);
}

// False means that the timeout passed. The flags behind the three waits are never cleared, so a
// wait that begins after its event returns true at once.
bool scripted_program::wait_for_end(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return ended; });
}

bool scripted_program::wait_for_robot(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return connected; });
}

bool scripted_program::wait_for_trouble(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, [&] { return in_trouble; });
}

// The hold is released for good: called before the held step comes, it lets that step run straight
// through.
void scripted_program::let_go() {
    std::lock_guard lock(mutex);
    held = false;
    changed.notify_all();
}

void scripted_program::set_trouble() {
    std::lock_guard lock(mutex);
    in_trouble = true;
    changed.notify_all();
}

std::vector<std::uint32_t> scripted_program::commands_run() const {
    std::lock_guard lock(mutex);
    return run_commands;
}

std::vector<std::string> scripted_program::events() const {
    std::lock_guard lock(mutex);
    return happened;
}

// Takes the mutex itself, and std::mutex is not recursive, so code that already holds the lock
// pushes to `happened` directly instead.
void scripted_program::note(std::string event) {
    std::lock_guard lock(mutex);
    happened.push_back(std::move(event));
}

std::vector<std::string> scripted_program::received() const {
    std::lock_guard lock(mutex);
    return commands;
}

std::vector<scripted_program::served_step> scripted_program::steps() const {
    std::lock_guard lock(mutex);
    return served;
}

std::string scripted_program::complaint() const {
    std::lock_guard lock(mutex);
    return trouble;
}

// Sends one request and reads exactly one frame as its answer, so requests never overlap. A lost
// connection gives nothing and no complaint; a frame of another type gives nothing and records
// one. The payload's size is left to the callers.
std::optional<robot::bytes> scripted_program::ask(int fd, robot::frame_reader& reader, std::uint32_t type,
                                                  const robot::bytes& payload) {
    robot::frame reply;
    if (!robot::send_frame(fd, type, payload) || reader.next(reply) != robot::frame_reader::result::frame) {
        return std::nullopt;
    }
    if (reply.cmd_id != msg::reply_value) {
        std::lock_guard lock(mutex);
        trouble = "request " + std::to_string(type) + " answered with type " + std::to_string(reply.cmd_id);
        return std::nullopt;
    }
    return reply.payload;
}

bool scripted_program::serve_step(int fd, robot::frame_reader& reader) {
    served_step s;
    // Counts from 1 over the steps served whole: with two recorded, this is step 3.
    const int index = static_cast<int>(steps().size()) + 1;
    // Returning true without an acknowledgement keeps the connection open, and serve() then drops
    // whatever else arrives.
    if (how.planned == fault::silent_in_step && index == how.fault_at) {
        silent = true;
        set_trouble();
        return true;
    }
    // Held before the acknowledgement, so the robot has a step under way that nothing has
    // answered. After 30 s the step goes on even without let_go().
    if (index == how.hold_at) {
        set_trouble();
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return !held; });
    }
    // With `after` 2 the other simulator plays when the robot's third step command has come but is
    // not yet acknowledged, so its doings fall between steps 2 and 3.
    if (how.beside && (how.beside->after_command ? command_came : index == how.beside->after + 1)) play_beside();
    robot::send_frame(fd, msg::ack);
    const bool misbehaves = how.planned == fault::stops_reading || how.planned == fault::talks_on ||
                            how.planned == fault::drips;
    if (misbehaves && index == how.fault_at) {
        misbehave(fd);
        return false;
    }
    const auto number = ask(fd, reader, msg::get_step_number, {});
    if (!number || number->size() != 4) return false;
    s.number = static_cast<std::int32_t>(robot::le32_at(*number, 0));
    // The step is not recorded, since it ends before the push to `served`.
    if (how.planned == fault::close_in_step && index == how.fault_at) return false;
    if (!first_number) first_number = s.number;
    // Subtracted as unsigned because a signed overflow would be undefined. A robot's number 0 with
    // a first number of -10 gives relative step 10, the first that sends predictions.
    const auto relative =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(s.number) - static_cast<std::uint32_t>(*first_number));
    robot::send_frame(fd, msg::print_text, robot::text_payload("--> step nr: " + std::to_string(relative)));
    robot::send_frame(fd, msg::flag_on, {1});
    if (how.planned == fault::out_of_bounds && index == how.fault_at) {
        robot::send_frame(fd, msg::print_text, robot::text_payload("--> step nr"));
        const robot::bytes header = robot::header_bytes(70000, msg::print_text, 0);
        robot::send_all(fd, header.data(), header.size());
        // Waits for the robot's next frame or the end of the connection, so that the close does
        // not follow the bad header at once.
        reader.next(*std::make_unique<robot::frame>());
        return false;
    }
    const std::optional<int> acted = read_buttons(fd, reader, s);
    if (!acted) return false;
    // The delay comes whether the load or save succeeds or fails, so a slow failure can be played
    // too.
    if (*acted == 1 || *acted == 2) std::this_thread::sleep_for(how.network_file_time);
    // A working step lowers the flag and raises it again, which is how it differs on the wire from
    // a display step with its single raise.
    if (at_work_after(*acted)) {
        robot::send_frame(fd, msg::flag_off, {0});
        robot::send_frame(fd, msg::flag_on, {1});
        if (relative >= 10) {
            robot::send_frame(fd, msg::flag_off, {0});
            robot::send_frame(fd, msg::print_text, robot::text_payload("net status predictions:"));
        }
    }
    const auto unknown = ask(fd, reader, msg::query_object_id, robot::text_payload(path_of("nothing.here")));
    const auto camera = ask(fd, reader, msg::query_object_id, robot::text_payload(path_of(robot::camera_name)));
    if (!unknown || !camera) return false;
    s.unknown_id = robot::le32_at(*unknown, 0);
    // The camera's id goes back exactly as the robot sent it, as the payload of the read.
    const auto image = ask(fd, reader, msg::read_object_data, *camera);
    if (!image) return false;
    s.camera_bytes = image->size();
    robot::send_frame(fd, msg::flag_off, {0});
    for (int wheel = 0; wheel < 4; ++wheel) {
        const auto handle =
            ask(fd, reader, msg::get_object_handle, robot::text_payload(path_of(robot::motor_names[wheel])));
        if (!handle || handle->size() != 4) return false;
        s.wheel_handles[static_cast<std::size_t>(wheel)] = robot::le32_at(*handle, 0);
        // The payload is the value's 8 bytes followed by the 4-byte handle just received.
        robot::send_frame(fd, msg::set_object_value, robot::concat({robot::le_f64(wheel_values[wheel]), *handle}));
    }
    const std::string text = how.numbered ? std::to_string(index) + " " + how.step_text : how.step_text;
    robot::send_frame(fd, msg::print_text, robot::text_payload(text));
    robot::send_frame(fd, msg::print_text, robot::text_payload(""));
    std::this_thread::sleep_for(how.step_pause);
    robot::send_frame(fd, msg::step_done, {0});
    {
        std::lock_guard lock(mutex);
        // Recorded after step_done is sent, so a test that sees 100 steps knows the hundredth was
        // finished on this side.
        served.push_back(s);
    }
    // The exit button ends the program after its step.
    return s.buttons[0] == 0;
}

// Stops at the first button that acts. When save (2) acts, predict and learn are not asked for:
// they stay 0 in `s`, and their remembered readings stay as they were.
std::optional<int> scripted_program::read_buttons(int fd, robot::frame_reader& reader, served_step& s) {
    for (int b = 0; b < 5; ++b) {
        const auto id = ask(fd, reader, msg::query_object_id, robot::text_payload(path_of(robot::button_names[b])));
        if (!id || id->size() != 4) return std::nullopt;
        s.button_ids[static_cast<std::size_t>(b)] = robot::le32_at(*id, 0);
        const auto value = ask(fd, reader, msg::read_object_byte, *id);
        if (!value || value->size() != 1) return std::nullopt;
        s.buttons[static_cast<std::size_t>(b)] = (*value)[0];
        if (b == 0 && (*value)[0] != 0) note("exit");
        if (acts(b, (*value)[0])) return b;
    }
    return -1;
}

bool scripted_program::acts(int b, std::uint8_t value) {
    const std::uint8_t before = readings[static_cast<std::size_t>(b)];
    // Stored before the decision, so a press that has no effect still counts as the last reading.
    // With save remembered as 1, a reading of 1 does nothing; it takes a 0 and then a 1 to act.
    readings[static_cast<std::size_t>(b)] = value;
    // The exit button never stops the reading; one held down does nothing
    // more.
    if (b == 0 || value == 0 || before != 0) return false;
    // Predict acts only while learning and learn only while predicting; a click for the mode
    // already set returns false, so the reading goes on to the next button.
    if (b == 3 && !learning) return false;
    if (b == 4 && learning) return false;
    if (b >= 3) learning = b == 4;
    note(robot::button_word(static_cast<robot::button>(b)));
    return true;
}

// With display_steps 3, the step of the click sets the count to 3 and shows; the next three steps
// count it down to 0 and show too; the one after works.
bool scripted_program::at_work_after(int acted) {
    if (acted >= 0) {
        const bool network_file = acted == 1 || acted == 2;
        const bool fails = network_file && how.network_file_fails;
        // A failed load or save also cuts short a display state that was still running, so the
        // next step without a click works.
        display_steps_left = fails ? 0 : how.display_steps;
        showing = showing || !fails;
        return false;
    }
    if (display_steps_left > 0) {
        --display_steps_left;
        return false;
    }
    // Must come before the lock below, since note() takes the same mutex. A display state left by
    // an earlier connection never sets `showing`, so it ends without an event.
    if (std::exchange(showing, false)) note("shown");
    // The run is recorded in both lists and the command cleared under one lock, so a test cannot
    // see one without the other.
    std::lock_guard lock(mutex);
    if (pending_command) {
        run_commands.push_back(*pending_command);
        happened.push_back("ran " + std::to_string(*pending_command));
    }
    pending_command.reset();
    return true;
}

// Uses the same readings, mode, display count and kept command as the robot's steps, which is how
// the other simulator disturbs them.
void scripted_program::play_beside() {
    if (std::exchange(beside_played, true)) return;
    for (int k = 0; k < how.beside->steps; ++k) {
        int acted = -1;
        for (int b = 0; b < 5 && acted < 0; ++b) {
            // The button is down in the first step alone. With one step and button 2, save acts
            // here and its reading stays 1, so the robot's own save in the next step finds it
            // already down and does nothing.
            if (acts(b, k == 0 && b == how.beside->button ? 1 : 0)) acted = b;
        }
        at_work_after(acted);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The new controller starts learning, with no display state or command; the button readings
    // are deliberately not among what is reset.
    if (!how.beside->ends) return;
    display_steps_left = 0;
    showing = false;
    learning = true;
    first_number.reset();
    {
        std::lock_guard lock(mutex);
        pending_command.reset();
    }
    for (int k = 0; k < how.beside->then_steps; ++k) {
        // Only the first round finds it empty, so the new controller's step 0 is number 0. A robot
        // going on with number 2 is then at relative step 2, as if nothing had happened.
        if (!first_number) first_number = k;
        at_work_after(-1);
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
}

void scripted_program::misbehave(int fd) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    // Whether the robot has gone (closed or reset the connection), looking
    // for `within`; what it sends meanwhile is dropped unless `reading`.
    const auto robot_gone = [&](std::chrono::milliseconds within, bool reading) {
        {
            std::lock_guard lock(mutex);
            // Lets the destructor's join return soon instead of waiting out the deadline.
            if (stopping) return true;
        }
        // Without `reading`, POLLIN is left out, so unread data neither wakes the poll nor gets
        // taken, and the robot's sends back up.
        pollfd waiting{fd, static_cast<short>(reading ? POLLIN | POLLRDHUP : POLLRDHUP), 0};
        if (::poll(&waiting, 1, static_cast<int>(within.count())) <= 0) return false;
        if ((waiting.revents & (POLLERR | POLLHUP | POLLRDHUP)) != 0) return true;
        std::uint8_t dropped[4096];
        return ::recv(fd, dropped, sizeof dropped, MSG_DONTWAIT) <= 0;
    };
    if (how.planned == fault::stops_reading) {
        // Requests for as long as the robot takes them: their replies, the
        // camera's image, are far larger, so the robot's sends fill this end
        // and then wait, whatever room its buffers grow to.
        const robot::bytes request =
            robot::frame_bytes(msg::read_object_data, robot::le32(robot::scene().id_of(robot::camera_name)));
        while (std::chrono::steady_clock::now() < deadline) {
            if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL | MSG_DONTWAIT) > 0) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return;
            pollfd room{fd, POLLOUT, 0};
            // Trouble is reported once the socket has had no room for 200 ms, not at the first
            // request, so the test knows the robot has stopped taking them.
            if (::poll(&room, 1, 200) == 0) set_trouble();
            if (robot_gone(0ms, false)) return;
        }
        return;
    }
    const robot::bytes text = robot::frame_bytes(msg::print_text, robot::text_payload("still at it"));
    const bool dripping = how.planned == fault::drips;
    for (std::size_t sent = 0; std::chrono::steady_clock::now() < deadline; ++sent) {
        // When dripping, `sent` walks through the frame a byte at a time and starts over at its
        // end, so the robot gets well-formed frames, very slowly.
        const std::uint8_t* from = dripping ? &text[sent % text.size()] : text.data();
        if (::send(fd, from, dripping ? 1 : text.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno != EAGAIN) return;
        if (sent == 0) set_trouble();
        // This wait also paces the loop: 0.1 s between bytes or 0.2 s between texts, less when
        // data from the robot wakes the poll early.
        if (robot_gone(dripping ? 100ms : 200ms, true)) return;
    }
}

void scripted_program::serve() {
    // Accepting and closing the filler's connection frees the queue, so that the robot's repeated
    // attempt gets in and is the one accepted below.
    if (filler >= 0) {
        std::this_thread::sleep_for(how.answers_after);
        const int queued = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (queued >= 0) ::close(queued);
        ::close(filler);
    }
    pollfd waiting{listener, POLLIN, 0};
    // If no robot comes within 30 s, or the listener is shut down, fd is -1: the loop is skipped
    // and the conversation is marked as ended.
    const int fd = ::poll(&waiting, 1, 30000) == 1 ? ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC) : -1;
    // As the program's server does: small frames back to back must not
    // wait for the robot's acknowledgements.
    const int on = 1;
    if (fd >= 0) {
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::lock_guard lock(mutex);
        connected = true;
        changed.notify_all();
    }
    robot::frame_reader reader(fd);
    robot::frame f;
    // Only frames between steps arrive here; the robot's replies within a step are read by ask()
    // through the same reader.
    while (fd >= 0 && reader.next(f) == robot::frame_reader::result::frame) {
        // Silent: whatever comes is left unanswered.
        if (silent) continue;
        bool goes_on = true;
        {
            // Recorded before the command is served, so received() shows it even when the planned
            // fault then breaks it off. The lock ends with this block because serve_step() takes
            // it again.
            std::lock_guard lock(mutex);
            switch (f.cmd_id) {
            case msg::run_step: commands.push_back("step"); break;
            case msg::set_operator_command:
                // A payload that is not 4 bytes long is recorded as command 99, which the check
                // for 10 or less keeps from being run.
                commands.push_back("command " + std::to_string(f.payload.size() == 4 ? robot::le32_at(f.payload, 0) : 99));
                happened.push_back("got " + std::to_string(f.payload.size() == 4 ? robot::le32_at(f.payload, 0) : 99));
                break;
            case msg::end_conversation:
                commands.push_back("end");
                happened.push_back("end");
                break;
            default: trouble = "a frame of type " + std::to_string(f.cmd_id) + " between steps"; break;
            }
        }
        switch (f.cmd_id) {
        case msg::run_step: goes_on = serve_step(fd, reader); break;
        case msg::set_operator_command:
            goes_on = how.planned != fault::close_in_command;
            command_came = true;
            // One command is kept: a later one overwrites it if no working step has run it. A
            // number above 10 is acknowledged all the same but never kept.
            if (goes_on && f.payload.size() == 4 && robot::le32_at(f.payload, 0) <= 10) {
                std::lock_guard lock(mutex);
                pending_command = robot::le32_at(f.payload, 0);
            }
            if (goes_on) {
                robot::send_frame(fd, msg::ack);
                robot::send_frame(fd, msg::step_done, {0});
            }
            break;
        case msg::end_conversation:
            robot::send_frame(fd, msg::ack);
            if (how.planned == fault::open_after_end) {
                set_trouble();
                // Until the robot goes.
                silent = true;
                break;
            }
            goes_on = false;
            break;
        default: break;
        }
        if (!goes_on) break;
    }
    // Closed before `ended` is set, so wait_for_end() returning true means that this side has let
    // go of the connection.
    if (fd >= 0) ::close(fd);
    std::lock_guard lock(mutex);
    ended = true;
    changed.notify_all();
}

}  // namespace test_support
