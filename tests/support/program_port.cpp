/*
 * Tells who listens on a TCP port by joining two views in Linux's /proc: the socket tables give
 * each socket's port, state and inode, and the descriptor links of a process name the inodes it
 * holds. Each question reads these afresh, so an answer is a snapshot that may be outdated at
 * once. The functions that wait repeat their look or their connection attempt with short sleeps
 * until a steady-clock deadline.
 */
#include "tests/support/program_port.h"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace test_support {

namespace {

struct tcp_socket {
    std::uint16_t local_port;
    std::string state;  // hexadecimal, as the kernel writes it
    std::string inode;  // "0" while no process holds it
};

constexpr const char* k_established = "01";
constexpr const char* k_listening = "0A";

// The TCP sockets of this network namespace, from the kernel's tables.
std::vector<tcp_socket> tcp_sockets() {
    std::vector<tcp_socket> sockets;
    // IPv4 and IPv6 sockets have separate tables. One that cannot be opened just adds no sockets.
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        // The first line holds the column headings.
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
            // The local address ends in a colon and the port in hexadecimal: "0100007F:04CE" gives
            // 0x04CE, port 1230. A line without a colon is passed over before stoul could throw on
            // it.
            const std::size_t colon = local.rfind(':');
            if (colon == std::string::npos) continue;
            sockets.push_back(
                {static_cast<std::uint16_t>(std::stoul(local.substr(colon + 1), nullptr, 16)), state, inode});
        }
    }
    return sockets;
}

// The inodes of the sockets that listen on `port`.
std::set<std::string> listening_inodes(std::uint16_t port) {
    std::set<std::string> inodes;
    for (const tcp_socket& socket : tcp_sockets()) {
        if (socket.state == k_listening && socket.local_port == port) inodes.insert(socket.inode);
    }
    return inodes;
}

// The command line of a process, its arguments separated by blanks.
std::string command_of(const std::string& pid) {
    // The kernel ends each argument with a NUL, so the last ones are cut off and the inner ones
    // become blanks. A process that has gone gives an empty string.
    std::ifstream in("/proc/" + pid + "/cmdline", std::ios::binary);
    std::string command((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!command.empty() && command.back() == '\0') command.pop_back();
    for (char& c : command) {
        if (c == '\0') c = ' ';
    }
    return command;
}

// The inodes of the process's sockets.
std::set<std::string> socket_inodes_of(const std::string& pid) {
    std::set<std::string> sockets;
    const std::string fds = "/proc/" + pid + "/fd";
    DIR* dir = opendir(fds.c_str());
    // A process that has ended, or whose descriptors this user may not list, looks the same as one
    // without sockets.
    if (dir == nullptr) return sockets;
    while (const dirent* entry = readdir(dir)) {
        char target[128];
        const std::string link = fds + "/" + entry->d_name;
        // readlink adds no terminator, so the name is built from the returned length.
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        const std::string name(target, static_cast<std::size_t>(length));
        // From "socket:[12345]", 14 characters, this takes 14 - 9 = 5 characters from position 8:
        // "12345", in the form the tables write it.
        if (name.starts_with("socket:[")) sockets.insert(name.substr(8, name.size() - 9));
    }
    closedir(dir);
    return sockets;
}

// Whether one of the process's descriptors is one of `sockets`.
bool holds_one_of(const std::string& pid, const std::set<std::string>& sockets) {
    const std::set<std::string> held = socket_inodes_of(pid);
    return std::any_of(held.begin(), held.end(), [&](const std::string& inode) { return sockets.count(inode) > 0; });
}

}  // namespace

std::unique_ptr<simulator_peer> connect_when_listening(std::chrono::milliseconds within, std::uint16_t port) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    for (;;) {
        // The attempt comes before the deadline check, so even a wait of zero tries once.
        if (auto peer = simulator_peer::connect(port)) return peer;
        if (std::chrono::steady_clock::now() >= deadline) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::unique_ptr<simulator_peer> connect_to_program(child_process& program, std::string& why) {
    auto peer = connect_when_listening();
    if (peer) return peer;
    // Killed first, so that the wait for its output is not held up by a program that still runs.
    // `why` is set only on this path.
    program.send_signal(SIGKILL);
    why = "the program never listened; it wrote:\n" + program.wait().output;
    return nullptr;
}

bool port_listened_on(std::uint16_t port) { return !listening_inodes(port).empty(); }

std::uint16_t port_listened_on_by(pid_t process, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    const std::string pid = std::to_string(process);
    for (;;) {
        // Read again each round, as the process may open its socket later. If it listens on
        // several ports, the first one in table order is returned; 0 means none appeared in time.
        const std::set<std::string> held = socket_inodes_of(pid);
        for (const tcp_socket& socket : tcp_sockets()) {
            if (socket.state == k_listening && held.count(socket.inode) > 0) return socket.local_port;
        }
        if (std::chrono::steady_clock::now() >= deadline) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::size_t connections_accepted_on(std::uint16_t port) {
    const std::vector<tcp_socket> sockets = tcp_sockets();
    return static_cast<std::size_t>(std::count_if(sockets.begin(), sockets.end(), [port](const tcp_socket& socket) {
        // Matching the local port counts only this side of a connection, even when the peer runs
        // on the same machine. Inode "0" leaves out connections still waiting to be accepted,
        // which belong to no descriptor yet.
        return socket.state == k_established && socket.local_port == port && socket.inode != "0";
    }));
}

std::string port_holders(std::uint16_t port) {
    const std::set<std::string> sockets = listening_inodes(port);
    if (sockets.empty()) return "";
    std::string holders;
    if (DIR* proc = opendir("/proc")) {
        while (const dirent* entry = readdir(proc)) {
            const std::string pid = entry->d_name;
            // Only names made of digits are processes; "self" would otherwise list this process a
            // second time.
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            if (!holds_one_of(pid, sockets)) continue;
            if (!holders.empty()) holders += ", ";
            holders += "pid " + pid + " (" + command_of(pid) + ")";
        }
        closedir(proc);
    }
    // The port is taken even if no holder could be identified, as when another user's descriptors
    // cannot be read. The text must not be empty then, because the caller takes an empty one for a
    // free port.
    return holders.empty() ? "another process" : holders;
}

testing::AssertionResult program_port_free(std::chrono::milliseconds within, std::uint16_t port) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (port_listened_on(port) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A last look of its own decides the result, so a port released just at the deadline still
    // counts as free.
    const std::string holders = port_holders(port);
    if (holders.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << "port " << port << " is in use by " << holders
                                       << ": the program cannot listen there (run the tests in a network namespace "
                                          "of their own, or end that process)";
}

}  // namespace test_support
